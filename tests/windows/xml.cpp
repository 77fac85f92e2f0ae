/*
 * Parses a byte string into an XmlElement tree in one forward pass. read_xml builds a Parser, and
 * its document method skips a byte order mark, an XML declaration and the whitespace, comments and
 * processing instructions around a single root, then calls the recursive element method. All
 * parsing methods share the cursor at_ and advance it past what they consume. A failure returns an
 * Error holding a message and a byte offset. Each element call gets its own copy of the namespace
 * scope, so a declaration reaches that element's descendants but never its siblings.
 */
#include "tests/windows/xml.h"

#include <cstdint>
#include <utility>

namespace pe {

using forms::Error;
using forms::Result;

// Returns a copy of the value, or nullopt when the key is absent. A prefixed attribute is found
// only by its "{namespace}name" key.
std::optional<std::string> XmlElement::attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
}

// Scans in document order, so among duplicate siblings the earliest wins. Namespace and local name
// must both match exactly, so an empty child_ns matches only elements with no namespace.
const XmlElement* XmlElement::child(std::string_view child_ns, std::string_view child_name) const {
    for (const XmlElement& c : children) {
        if (c.ns == child_ns && c.name == child_name) return &c;
    }
    return nullptr;
}

namespace {

// Bound to the reserved prefix "xml" in the root scope that document passes in, so xml: attributes
// resolve without a declaration.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr int kMaxDepth = 64;  // deeper than any manifest; keeps a hostile file off the stack's end

// The prefixes in force inside one element; "" is the default namespace.
using Scope = std::map<std::string, std::string>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Every byte from 0x80 up is accepted, so UTF-8 multibyte sequences pass as name characters
    // without being decoded or checked.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Codes below 0x80 take one byte, below 0x800 two, below 0x10000 three, and the rest four. For
// example, 0xE9 gives 0xC0 | 0xE9 >> 6 = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9. The caller has
// already refused surrogates and codes above 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

class Parser {
public:
    explicit Parser(std::string_view doc) : doc_(doc) {}

    Result<XmlElement> document() {
        // A byte order mark is skipped only at the very first byte; anywhere else those bytes fail
        // as text outside the root.
        if (doc_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        // The declaration's contents are not checked, only skipped up to "?>". The whitespace test
        // keeps names such as "<?xml-stylesheet" out of this branch; misc skips those instead.
        if (doc_.substr(at_, 5) == "<?xml" && at_ + 5 < doc_.size() && is_space(doc_[at_ + 5])) {
            if (auto e = skip_past("?>", "XML declaration")) return *e;
        }
        if (auto e = misc()) return *e;
        // An end tag here would reach element and fail on a name starting with '/'; testing for
        // "</" gives the clearer message.
        if (!starts("<") || starts("</")) return fail("no root element");
        // The root starts at depth 0 with only the xml prefix bound. Unprefixed names have an
        // empty namespace until an xmlns attribute sets a default.
        Result<XmlElement> root = element(Scope{{"xml", std::string(kXmlNamespace)}}, 0);
        if (!root) return root;
        if (auto e = misc()) return *e;
        // Anything after the root other than whitespace, comments and processing instructions,
        // including a second element, is refused here.
        if (at_ != doc_.size()) return fail("content after the root element");
        return root;
    }

private:
    // Points at the current cursor; callers that need an earlier offset, such as a tag's start,
    // build the Error themselves.
    Error fail(std::string message) const { return Error{std::move(message), at_}; }
    bool starts(std::string_view s) const { return doc_.substr(at_, s.size()) == s; }
    void skip_space() {
        while (at_ < doc_.size() && is_space(doc_[at_])) ++at_;
    }

    // Jumps just past the first occurrence of end without looking at the skipped bytes. On failure
    // the cursor stays put, so the error points at the construct's start.
    std::optional<Error> skip_past(std::string_view end, const char* what) {
        const std::size_t found = doc_.find(end, at_);
        if (found == std::string_view::npos) return fail(std::string(what) + " does not end");
        at_ = found + end.size();
        return std::nullopt;
    }

    // A comment, at `<!--`; "--" may not occur inside.
    std::optional<Error> comment() {
        const std::size_t start = at_;
        // The search for "--" starts after the opening four bytes, so the dashes of "<!--" are
        // never taken as the comment's end.
        at_ += 4;
        const std::size_t dashes = doc_.find("--", at_);
        if (dashes == std::string_view::npos) return Error{"comment does not end", start};
        // The first "--" must begin "-->": in "<!-- a -- b -->" the first pair is followed by a
        // space, so parsing fails at the offset of those dashes.
        if (doc_.substr(dashes, 3) != "-->") return Error{"\"--\" inside a comment", dashes};
        at_ = dashes + 3;
        return std::nullopt;
    }

    // Whitespace, comments and processing instructions, around the root.
    std::optional<Error> misc() {
        for (;;) {
            skip_space();
            if (starts("<!--")) {
                if (auto e = comment()) return e;
            } else if (starts("<!")) {
                // Tested after "<!--", so comments never reach this branch; a document type
                // declaration is refused, not skipped.
                return fail("document type declarations are not read");
            } else if (starts("<?")) {
                if (auto e = skip_past("?>", "processing instruction")) return e;
            } else {
                return std::nullopt;
            }
        }
    }

    Result<std::string> name() {
        const std::size_t start = at_;
        // Consumes nothing on failure. A qualified name is taken whole, colons included, and
        // resolve splits it later.
        if (at_ >= doc_.size() || !is_name_start(doc_[at_])) return fail("a name expected");
        while (at_ < doc_.size() && is_name_char(doc_[at_])) ++at_;
        return std::string(doc_.substr(start, at_ - start));
    }

    // An entity or character reference, at `&`, appended to `out` decoded.
    std::optional<Error> reference(std::string& out) {
        const std::size_t start = at_;
        const std::size_t semicolon = doc_.find(';', at_);
        // The ';' must lie at most 10 bytes after the '&'. This caps a numeric reference at 8
        // decimal or 7 hex digits, so the 32-bit code below cannot overflow.
        if (semicolon == std::string_view::npos || semicolon - at_ > 10) return fail("a reference without its ';'");
        const std::string_view ref = doc_.substr(at_ + 1, semicolon - at_ - 1);
        at_ = semicolon + 1;
        static const std::map<std::string_view, char> predefined = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        if (const auto it = predefined.find(ref); it != predefined.end()) {
            out.push_back(it->second);
            return std::nullopt;
        }
        if (ref.size() >= 2 && ref[0] == '#') {
            // Only a lowercase 'x' selects hex; "&#X41;" fails because 'X' is a bad digit.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            for (char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                if (d < 0) return Error{"a character reference with a bad digit", start};
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            // For example, "&#x2E;" gives 0x2E, a '.', while "&#0;" and "&#xD800;" fail here.
            if (digits.empty() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return Error{"a character reference to no character", start};
            }
            append_utf8(out, code);
            return std::nullopt;
        }
        // Since no document type is read, any other name, such as nbsp, is unknown; the error
        // points at the '&'.
        return Error{"an unknown entity \"" + std::string(ref) + "\"", start};
    }

    Result<std::string> attribute_value() {
        // Either quote kind opens the value, and the other kind may appear inside it unescaped.
        if (at_ >= doc_.size() || (doc_[at_] != '"' && doc_[at_] != '\'')) return fail("an attribute value without quotes");
        const char quote = doc_[at_++];
        std::string value;
        for (;;) {
            if (at_ >= doc_.size()) return fail("an attribute value does not end");
            const char c = doc_[at_];
            if (c == quote) {
                ++at_;
                return value;
            }
            if (c == '<') return fail("'<' inside an attribute value");
            if (c == '&') {
                if (auto e = reference(value)) return *e;
            } else {
                // Tabs and line breaks are kept as written, not turned into spaces.
                value.push_back(c);
                ++at_;
            }
        }
    }

    // The namespace of a prefixed or unprefixed name; attributes without a
    // prefix have none.
    Result<std::pair<std::string, std::string>> resolve(const std::string& qname, const Scope& scope,
                                                         bool is_attribute, std::size_t where) const {
        // Splits at the first colon and returns the namespace and local name. An unprefixed
        // element takes the default namespace from scope, or none; an unprefixed attribute always
        // has none. For "v3:note" with v3 bound to a URN, the result is that URN and "note".
        const std::size_t colon = qname.find(':');
        if (colon == std::string::npos) {
            if (is_attribute) return std::pair<std::string, std::string>{"", qname};
            const auto it = scope.find("");
            return std::pair<std::string, std::string>{it == scope.end() ? "" : it->second, qname};
        }
        const std::string prefix = qname.substr(0, colon), local = qname.substr(colon + 1);
        // Refuses ":a", "p:" and "p:a:b".
        if (prefix.empty() || local.empty() || local.find(':') != std::string::npos) {
            return Error{"a malformed name \"" + qname + "\"", where};
        }
        const auto it = scope.find(prefix);
        // The prefix must be bound on this element or an ancestor; a binding made inside a
        // sibling's subtree is not in scope.
        if (it == scope.end() || it->second.empty()) return Error{"an undeclared prefix \"" + prefix + "\"", where};
        return std::pair<std::string, std::string>{it->second, local};
    }

    // An element, at its `<`, with the prefixes in force around it.
    Result<XmlElement> element(Scope scope, int depth) {
        // Depth is 0 at the root, so 65 levels are accepted. The check runs before anything is
        // consumed, which bounds the recursion.
        if (depth > kMaxDepth) return fail("elements nested too deep");
        const std::size_t start = at_;
        ++at_;
        Result<std::string> qname = name();
        if (!qname) return qname.error();

        // Attributes first as written: their declarations decide every name's namespace.
        std::vector<std::pair<std::string, std::string>> raw;
        // Holds each attribute's name offset, parallel to raw, for errors raised after resolution.
        std::vector<std::size_t> raw_at;
        bool empty = false;
        for (;;) {
            const std::size_t before_space = at_;
            skip_space();
            if (starts("/>")) {
                at_ += 2;
                empty = true;
                break;
            }
            if (starts(">")) {
                ++at_;
                break;
            }
            if (at_ >= doc_.size()) return fail("a start tag does not end");
            // The cursor did not move, so this name follows the previous value or the tag name
            // with nothing between, as in b='1'c='2'.
            if (at_ == before_space) return fail("attributes must be separated by whitespace");
            const std::size_t attribute_at = at_;
            Result<std::string> key = name();
            if (!key) return key.error();
            skip_space();
            if (!starts("=")) return fail("'=' expected after the attribute name");
            ++at_;
            skip_space();
            Result<std::string> value = attribute_value();
            if (!value) return value.error();
            // Catches the same raw name twice. The same expanded name reached through two prefixes
            // is caught later, when the map insert fails.
            for (const auto& [k, v] : raw) {
                if (k == key.value()) return Error{"the attribute \"" + k + "\" is given twice", attribute_at};
            }
            raw.emplace_back(key.value(), value.value());
            raw_at.push_back(attribute_at);
        }
        // Declarations go into this element's copy of the scope before any name is resolved, so
        // they apply to the element's own name and attributes wherever they stand in the tag.
        // xmlns='' makes the default empty, which resolve treats as no namespace.
        for (const auto& [key, value] : raw) {
            if (key == "xmlns") scope[""] = value;
            // rfind at position 0 tests only whether the key starts with "xmlns:".
            if (key.rfind("xmlns:", 0) == 0) {
                if (value.empty()) return Error{"a prefix declared with no namespace", start};
                scope[key.substr(6)] = value;
            }
        }

        XmlElement el;
        Result<std::pair<std::string, std::string>> resolved = resolve(qname.value(), scope, false, start);
        if (!resolved) return resolved.error();
        el.ns = resolved.value().first;
        el.name = resolved.value().second;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const std::string& key = raw[i].first;
            if (key == "xmlns" || key.rfind("xmlns:", 0) == 0) continue;
            Result<std::pair<std::string, std::string>> a = resolve(key, scope, true, raw_at[i]);
            if (!a) return a.error();
            // An unprefixed attribute keeps its bare local name; p:b with p bound to urn:x becomes
            // "{urn:x}b".
            const std::string k = a.value().first.empty() ? a.value().second
                                                           : "{" + a.value().first + "}" + a.value().second;
            // p:b and q:b with both prefixes bound to the same URI collide here, although their
            // raw names differ.
            if (!el.attributes.emplace(k, raw[i].second).second) {
                return Error{"the attribute \"" + k + "\" is given twice", raw_at[i]};
            }
        }
        if (empty) return el;

        for (;;) {
            // Reported at the start tag, not at the end of input, so the message points at the
            // unclosed element.
            if (at_ >= doc_.size()) return Error{"the element \"" + qname.value() + "\" does not end", start};
            if (starts("</")) {
                at_ += 2;
                const std::size_t end_at = at_;
                Result<std::string> end_name = name();
                if (!end_name) return end_name.error();
                // End tags are compared as written, prefix included, so <p:a> closed by </q:a>
                // fails even when both prefixes name one URI.
                if (end_name.value() != qname.value()) {
                    return Error{"\"" + qname.value() + "\" ended by \"" + end_name.value() + "\"", end_at};
                }
                skip_space();
                if (!starts(">")) return fail("an end tag does not end");
                ++at_;
                return el;
            }
            if (starts("<!--")) {
                // Comments and processing instructions inside an element are dropped, so the text
                // around them joins: "tr<!-- x -->ue" gives "true".
                if (auto e = comment()) return *e;
            } else if (starts("<![CDATA[")) {
                const std::size_t end = doc_.find("]]>", at_);
                if (end == std::string_view::npos) return fail("a CDATA section does not end");
                // The content after the 9 bytes of "<![CDATA[" is appended verbatim, with no
                // reference decoding.
                el.text.append(doc_.substr(at_ + 9, end - at_ - 9));
                at_ = end + 3;
            } else if (starts("<!")) {
                return fail("a declaration inside an element");
            } else if (starts("<?")) {
                if (auto e = skip_past("?>", "processing instruction")) return *e;
            } else if (starts("<")) {
                // The child gets a copy of the scope, so its declarations never reach this element
                // or its later siblings.
                Result<XmlElement> child = element(scope, depth + 1);
                if (!child) return child;
                el.children.push_back(std::move(child.value()));
            } else if (starts("&")) {
                if (auto e = reference(el.text)) return *e;
            } else {
                // Text is kept byte for byte, whitespace included, and pieces separated by child
                // elements are joined into one string.
                el.text.push_back(doc_[at_++]);
            }
        }
    }

    // Not owned: the caller's buffer must outlive the Parser, which read_xml ensures by parsing
    // within the call.
    std::string_view doc_;
    // Offset of the next unread byte; every Error offset uses the same units.
    std::size_t at_ = 0;
};

}  // namespace

// The tree holds its own strings, so it does not refer to document after the call returns.
Result<XmlElement> read_xml(std::string_view document) { return Parser(document).document(); }

}  // namespace pe
