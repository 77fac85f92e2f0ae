#pragma once
// A small XML reader with namespaces, enough for an application manifest: it
// turns a document into its tree of elements, or fails with what is wrong and
// the byte where it was found. A manifest the system cannot read keeps the
// program from starting at all on Windows, and a setting in the wrong
// namespace is silently ignored, so both are worth telling apart from a
// right one before the program ever runs.
//
// Read: the XML declaration, comments, processing instructions, elements,
// attributes in either quotes, character and CDATA data, the five predefined
// entities and character references. Not read: document type declarations.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/result.h"

namespace pe {

struct XmlElement {
    std::string ns;    // namespace name (a URI), empty for none
    std::string name;  // local name, without a prefix
    // Attributes by local name; one with a prefix is keyed "{namespace}name".
    // Namespace declarations (xmlns, xmlns:p) are not listed.
    std::map<std::string, std::string> attributes;
    std::string text;  // the character data directly inside, references replaced
    std::vector<XmlElement> children;

    std::optional<std::string> attribute(const std::string& key) const;
    // The first child with this namespace and local name.
    const XmlElement* child(std::string_view child_ns, std::string_view child_name) const;
};

forms::Result<XmlElement> read_xml(std::string_view document);

}  // namespace pe
