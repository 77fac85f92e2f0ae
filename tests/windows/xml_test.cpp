// The XML reader of velq-pe-check on small documents: namespaces resolved as
// the system resolves them in a manifest, and malformed documents failing
// with what is wrong instead of giving a tree.

#include "tests/windows/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kV1 = "urn:schemas-microsoft-com:asm.v1";
constexpr const char* kV3 = "urn:schemas-microsoft-com:asm.v3";
constexpr const char* kSettings = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";

// A manifest written the way others commonly write one: a prefix for the
// application element, the settings namespace as the default of a subtree.
const std::string kPrefixed =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- comment -->\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion='1.0'\n"
    "          xmlns:v3=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "  <assemblyIdentity type=\"win32\" name=\"A&amp;B&#x2E;&#67;\" version=\"1.0.0.0\"/>\n"
    "  <v3:application v3:note=\"x\">\n"
    "    <v3:windowsSettings xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">\n"
    "      <dpiAware>tr<!-- inside -->ue</dpiAware>\n"
    "      <other><![CDATA[<not a tag>]]></other>\n"
    "    </v3:windowsSettings>\n"
    "  </v3:application>\n"
    "</assembly>\n";

// Checks each namespace rule against one manifest: the default namespace inherited by children, a
// prefix bound on the root, a prefixed attribute keyed by its expanded name, and a default
// redeclared on a subtree.
TEST(XmlReader, ResolvesNamespacesAttributesAndText) {
    auto doc = pe::read_xml(kPrefixed);
    ASSERT_TRUE(doc) << doc.error().describe();
    const pe::XmlElement& root = doc.value();
    EXPECT_EQ(root.ns, kV1);
    EXPECT_EQ(root.name, "assembly");
    EXPECT_EQ(root.attributes.size(), 1u) << "namespace declarations are not attributes";
    EXPECT_EQ(root.attribute("manifestVersion"), "1.0");

    const pe::XmlElement* identity = root.child(kV1, "assemblyIdentity");
    ASSERT_NE(identity, nullptr) << "the default namespace reaches the children";
    // "A&amp;B&#x2E;&#67;" decodes to A, &, B, then 0x2E and decimal 67, which are '.' and 'C'.
    EXPECT_EQ(identity->attribute("name"), "A&B.C");

    const pe::XmlElement* app = root.child(kV3, "application");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->attribute("{urn:schemas-microsoft-com:asm.v3}note"), "x");
    EXPECT_EQ(app->attribute("note"), std::nullopt) << "a prefixed attribute is not an unprefixed one";
    EXPECT_EQ(root.child(kV1, "application"), nullptr);

    // windowsSettings declares a new default on itself, yet keeps the v3 namespace because its own
    // name is prefixed; only its unprefixed children take the new default.
    const pe::XmlElement* settings = app->child(kV3, "windowsSettings");
    ASSERT_NE(settings, nullptr) << "an element's own declaration does not change its prefixed name";
    const pe::XmlElement* dpi = settings->child(kSettings, "dpiAware");
    ASSERT_NE(dpi, nullptr);
    // The comment inside dpiAware is dropped and the two pieces of text join.
    EXPECT_EQ(dpi->text, "true");
    EXPECT_EQ(settings->child(kV3, "dpiAware"), nullptr);
    const pe::XmlElement* other = settings->child(kSettings, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text, "<not a tag>");
}

TEST(XmlReader, EveryTruncationBeforeTheRootEndsFails) {
    // Every cut from 0 bytes up to just before the root's closing '>' must fail. The cut ending at
    // that '>' must succeed, because only a newline follows it.
    const std::size_t root_end = kPrefixed.rfind('>') + 1;
    for (std::size_t size = 0; size < root_end; ++size) {
        EXPECT_FALSE(pe::read_xml(kPrefixed.substr(0, size))) << "cut to " << size << " bytes";
    }
    EXPECT_TRUE(pe::read_xml(kPrefixed.substr(0, root_end)));
}

// One row of the malformed table: a name also used as the test's name, the input, and a substring
// the error message must contain.
struct Malformed {
    const char* what;
    const char* document;
    const char* error;  // part of the expected message
};
// Lets gtest print the row by its name instead of its raw bytes.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.what; }

class XmlMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(XmlMalformed, GivesAnError) {
    auto doc = pe::read_xml(GetParam().document);
    ASSERT_FALSE(doc) << GetParam().what;
    // Only a substring is checked, so the wording may grow around it.
    EXPECT_NE(doc.error().message.find(GetParam().error), std::string::npos) << doc.error().describe();
}

// The row with two prefixes passes the raw-name check and fails only when both expanded keys meet
// in the attribute map.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlMalformed,
    testing::Values(
        Malformed{"Empty", "", "no root element"},
        Malformed{"TextBeforeTheRoot", "x<a/>", "no root element"},
        Malformed{"TwoRoots", "<a/><b/>", "after the root"},
        Malformed{"EndTagOfAnotherElement", "<a><b></a></b>", "\"b\" ended by \"a\""},
        Malformed{"UnquotedAttribute", "<a b=1/>", "without quotes"},
        Malformed{"AttributeGivenTwice", "<a b='1' b='2'/>", "given twice"},
        Malformed{"AttributeGivenTwiceThroughTwoPrefixes",
                  "<a xmlns:p='urn:x' xmlns:q='urn:x' p:b='1' q:b='2'/>", "given twice"},
        Malformed{"AttributesNotSeparated", "<a b='1'c='2'/>", "separated by whitespace"},
        Malformed{"LessThanInAnAttribute", "<a b='<'/>", "'<' inside an attribute value"},
        Malformed{"UndeclaredElementPrefix", "<p:a/>", "undeclared prefix"},
        Malformed{"UndeclaredAttributePrefix", "<a p:b='1'/>", "undeclared prefix"},
        Malformed{"PrefixOutOfItsScope", "<a><b xmlns:p='urn:x'/><p:c/></a>", "undeclared prefix"},
        Malformed{"DoubleDashInAComment", "<a><!-- a -- b --></a>", "\"--\" inside a comment"},
        Malformed{"UnknownEntity", "<a>&nbsp;</a>", "unknown entity"},
        Malformed{"ReferenceToCharacterZero", "<a>&#0;</a>", "no character"},
        Malformed{"ReferenceToASurrogate", "<a>&#xD800;</a>", "no character"},
        Malformed{"DocumentType", "<!DOCTYPE a><a/>", "document type"}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.what); });

// 100000 nested start tags with no end tags: the parser must refuse at its depth limit, long
// before it reaches the end of the input and the missing end tags.
TEST(XmlReader, StopsOnNestingTooDeep) {
    std::string doc;
    for (int i = 0; i < 100000; ++i) doc += "<a>";
    auto result = pe::read_xml(doc);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("too deep"), std::string::npos) << result.error().describe();
}

}  // namespace
