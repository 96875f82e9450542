#pragma once
// The one reader for XML from outside: the host's state blocks and preset files.
//
// Saved state is hostile input. The text is parsed by expat (iterative, validates
// UTF-8, refuses malformed markup) into the framework's XmlElement tree, never by
// the framework's own recursive parser. Anything that fails a check gives null,
// so a damaged document changes nothing.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace cv
{

// Largest XML text accepted. A real host state is well under 1 MB.
inline constexpr std::size_t kMaxXmlBytes = 16u << 20;
// Deepest element nesting accepted. A real state is about five levels deep.
inline constexpr int kMaxXmlDepth = 16;
// Most elements in one document (a real state holds under a thousand).
inline constexpr int kMaxXmlElements = 20000;
// Most attributes on one element (a parameter list holds 129, a basis about 140).
inline constexpr int kMaxXmlAttributes = 512;

// Parses bytes of UTF-8 XML text. Null when the text is over the size cap, not
// well-formed XML, not valid UTF-8, nested deeper than kMaxXmlDepth, holds more
// elements or attributes than the caps, or has a document type declaration.
// Text content between elements is dropped (the saved trees hold none). A
// character reference to a character XML does not allow (a control character
// the framework's writer escaped) reads as U+FFFD instead of failing the document.
std::unique_ptr<juce::XmlElement> parseStateXml(const char* utf8, std::size_t bytes);

// A whole file read through parseStateXml; null when it is missing, unreadable
// or larger than the size cap.
std::unique_ptr<juce::XmlElement> parseStateXml(const juce::File& file);

// The framework's binary plug-in state block (magic "VC2!", a length, the text
// and a zero byte) read through parseStateXml. The text is the smaller of the
// length field and the bytes present, cut at its first zero byte.
std::unique_ptr<juce::XmlElement> xmlFromStateBlock(const void* data, int sizeInBytes);

} // namespace cv
