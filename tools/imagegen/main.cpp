// Renders the panel's 38 images into a folder, one PNG each, for the build to embed.
//   corvane_imagegen OUTPUT_FOLDER

#include "tools/imagegen/Images.h"
#include "ui/Layout.h"

#include <cstdio>
#include <future>

namespace
{
bool write(const juce::File& folder, const cv::ui::NamedImage& item)
{
    const auto file = folder.getChildFile(item.name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(item.image, out);
}

// Renders and writes a batch; the name of the first image that could not be written, or empty.
template <typename Render>
juce::String renderAndWrite(const juce::File& folder, Render render)
{
    for (const auto& item : render())
        if (!write(folder, item))
            return item.name;
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    using namespace cv::ui;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: corvane_imagegen OUTPUT_FOLDER\n");
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "corvane_imagegen: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // The faceplate takes as long as everything else together: it gets a thread of its own.
    auto face = std::async(std::launch::async, [&] {
        return renderAndWrite(folder, [] { return std::vector<NamedImage> { { "face", renderFace() } }; });
    });
    juce::String failed = renderAndWrite(folder, [] {
        std::vector<NamedImage> images { { "knobM", renderKnobFilm(cv::layout::kLargeKnobDiameter) },
                                         { "knobS", renderKnobFilm(cv::layout::kSmallKnobDiameter) },
                                         { "screen_glass", renderScreenGlass() } };
        for (auto* more : { &renderKeys, &renderLamps, &renderToggles })
            for (auto& item : (*more)())
                images.push_back(std::move(item));
        return images;
    });
    const juce::String faceFailed = face.get();
    if (failed.isEmpty())
        failed = faceFailed;
    if (failed.isNotEmpty())
    {
        std::fprintf(stderr, "corvane_imagegen: cannot write %s.png\n", failed.toRawUTF8());
        return 1;
    }
    return 0;
}
