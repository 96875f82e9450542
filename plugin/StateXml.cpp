#include "plugin/StateXml.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace cv
{
namespace
{
// True when the value starts with a number whose exponent has more than four
// digits ("1e3089999980"): the framework's number reader overflows an int on
// such exponents, and no saved value needs one.
bool hasOverlongExponent(const char* v)
{
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r')
        ++v;
    if (*v == '+' || *v == '-')
        ++v;
    int mantissa = 0;
    for (; *v >= '0' && *v <= '9'; ++v)
        ++mantissa;
    if (*v == '.')
        for (++v; *v >= '0' && *v <= '9'; ++v)
            ++mantissa;
    if (mantissa == 0 || (*v != 'e' && *v != 'E'))
        return false;
    ++v;
    if (*v == '+' || *v == '-')
        ++v;
    int exponent = 0;
    for (; *v >= '0' && *v <= '9'; ++v)
        ++exponent;
    return exponent > 4;
}

// A character XML 1.0 allows.
bool isXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Strict UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0, least = 0;
        if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07, least = 0x10000;
        else
            return false;
        if (n - i <= (std::size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((s[i + (std::size_t) k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + (std::size_t) k] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

// The text with every character reference to a character XML forbids (the
// framework's writer escapes control characters as "&#1;" and the like)
// replaced by a reference to U+FFFD, so one odd character in a note does not
// cost the whole document.
std::string withLegalCharacterReferences(const char* s, std::size_t n)
{
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n)
    {
        if (s[i] != '&' || i + 2 >= n || s[i + 1] != '#')
        {
            out.push_back(s[i++]);
            continue;
        }
        const bool hex = s[i + 2] == 'x';
        std::size_t j = i + (hex ? 3 : 2);
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; j < n && digits < 12; ++j, ++digits)
        {
            const char c = s[j];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            value = value * (hex ? 16u : 10u) + (std::uint64_t) d;
        }
        if (j < n && s[j] == ';' && digits > 0 && (value > 0x10FFFF || ! isXmlChar((std::uint32_t) value)))
        {
            out += "&#65533;";
            i = j + 1;
        }
        else
        {
            out.push_back(s[i++]); // an ordinary reference, or malformed markup that expat refuses
        }
    }
    return out;
}

// The tree as expat reports it; converted to framework elements once complete.
struct Node
{
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> attributes;
    std::vector<std::unique_ptr<Node>> children;
};

struct Builder
{
    XML_Parser parser = nullptr;
    std::unique_ptr<Node> root;
    std::vector<Node*> open;
    int elements = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    static void start(void* user, const XML_Char* name, const XML_Char** atts)
    {
        auto& b = *static_cast<Builder*>(user);
        if (b.refused)
            return;
        if ((int) b.open.size() >= kMaxXmlDepth || ++b.elements > kMaxXmlElements || (b.root != nullptr && b.open.empty()))
            return b.refuse();
        auto node = std::make_unique<Node>();
        node->tag = juce::String::fromUTF8(name);
        for (int k = 0; atts[k] != nullptr; k += 2)
        {
            if ((int) node->attributes.size() >= kMaxXmlAttributes)
                return b.refuse();
            if (! hasOverlongExponent(atts[k + 1]))
                node->attributes.emplace_back(juce::String::fromUTF8(atts[k]), juce::String::fromUTF8(atts[k + 1]));
        }
        auto* raw = node.get();
        if (b.open.empty())
            b.root = std::move(node);
        else
            b.open.back()->children.push_back(std::move(node));
        b.open.push_back(raw);
    }

    static void end(void* user, const XML_Char*)
    {
        auto& b = *static_cast<Builder*>(user);
        if (! b.refused && ! b.open.empty())
            b.open.pop_back();
    }

    static void doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Builder*>(user)->refuse(); // no document type, so no entity expansion of any kind
    }
};

// Depth is at most kMaxXmlDepth, so the recursion is bounded.
std::unique_ptr<juce::XmlElement> toXmlElement(const Node& node)
{
    auto element = std::make_unique<juce::XmlElement>(node.tag);
    for (const auto& [name, value] : node.attributes)
        element->setAttribute(juce::Identifier(name), value);
    // Prepending in reverse keeps the order without walking the child list each time.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        element->prependChildElement(toXmlElement(**it).release());
    return element;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseStateXml(const char* utf8, std::size_t bytes)
{
    if (utf8 == nullptr || bytes == 0 || bytes > kMaxXmlBytes
        || ! isValidUtf8(reinterpret_cast<const unsigned char*>(utf8), bytes))
        return nullptr;
    const auto text = withLegalCharacterReferences(utf8, bytes);

    Builder builder;
    builder.parser = XML_ParserCreate("UTF-8"); // overrides whatever the declaration claims
    if (builder.parser == nullptr)
        return nullptr;
    XML_SetUserData(builder.parser, &builder);
    XML_SetElementHandler(builder.parser, &Builder::start, &Builder::end);
    XML_SetStartDoctypeDeclHandler(builder.parser, &Builder::doctype);
    XML_SetParamEntityParsing(builder.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool parsed = XML_Parse(builder.parser, text.data(), (int) text.size(), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(builder.parser);

    if (! parsed || builder.refused || builder.root == nullptr || ! builder.open.empty())
        return nullptr;
    return toXmlElement(*builder.root);
}

std::unique_ptr<juce::XmlElement> parseStateXml(const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > (juce::int64) kMaxXmlBytes)
        return nullptr;
    juce::MemoryBlock data;
    if (! file.loadFileAsData(data) || data.getSize() > kMaxXmlBytes)
        return nullptr;
    return parseStateXml(static_cast<const char*>(data.getData()), data.getSize());
}

std::unique_ptr<juce::XmlElement> xmlFromStateBlock(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 kMagic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kMagic)
        return nullptr;
    const auto length = juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    if (length == 0 || length > (juce::uint32) 0x7fffffff)
        return nullptr;
    const char* text = static_cast<const char*>(data) + 8;
    std::size_t bytes = std::min((std::size_t) length, (std::size_t) sizeInBytes - 8);
    if (const void* zero = std::memchr(text, 0, bytes))
        bytes = (std::size_t) (static_cast<const char*>(zero) - text);
    return parseStateXml(text, bytes);
}

} // namespace cv
