// The JUnit writer: whatever bytes a case name, failure message or captured
// output holds, the document is well-formed XML 1.0 on one line (libxml2
// parses it), and the text read back equals the input after the documented
// mends: invalid UTF-8 and the characters XML 1.0 cannot carry become
// U+FFFD. Text the writer always carried faithfully is written byte for byte
// as before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "fuzz/report_input.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/utf8.hpp"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The mends, written from their description: decode lossily, then replace C0
// controls other than tab, line feed and carriage return, and U+FFFE/U+FFFF.
std::string mended(std::string_view bytes) {
    // Decoding first means the scan below sees only valid UTF-8, where the three bytes EF BF BE
    // can only be one whole character, not parts of two neighbours.
    const std::string decoded = runner::utf8_lossy(bytes);
    std::string text;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and pass
        // for control characters.
        const auto byte = static_cast<std::uint8_t>(decoded[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            text += kReplacement;
        } else if (std::string_view(decoded).substr(i, 3) == "\xEF\xBF\xBE" ||
                   std::string_view(decoded).substr(i, 3) == "\xEF\xBF\xBF") {
            text += kReplacement;
            // Together with the loop's own increment this steps over all three bytes of the
            // character.
            i += 2;
        } else {
            text += decoded[i];
        }
    }
    return text;
}

// What the writer produced before it kept printed CDATA markers and carriage
// returns intact; still the output for every text without them.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // Matches are taken left to right without overlap, and inserted text is not searched again.
    // The text to find must not be empty, or start would never advance and the loop would not end.
    std::string replaced;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        replaced.append(text, start, found - start);
        replaced.append(to);
        start = found + from.size();
    }
    replaced.append(text, start);
    return replaced;
}

std::string earlier_cdata(const std::string& text) {
    // This split has to come first, because the later steps insert "]]>" themselves. "a]]>b" ends
    // up as "<![CDATA[a]]]]><![CDATA[>b]]>".
    std::string body = replace_all(text, "]]>", "]]]]><![CDATA[>");
    body = replace_all(body, "<?", "<]]><![CDATA[?");
    // A character reference is not expanded inside CDATA, so the section closes before it and
    // reopens after it.
    body = replace_all(body, "\n", "]]>&#xA;<![CDATA[");
    // Two line breaks in a row leave an empty section between their references, which is dropped
    // here. The outer markers are added afterwards, so empty text still gives "<![CDATA[]]>".
    body = replace_all(body, "<![CDATA[]]>", "");
    return "<![CDATA[" + body + "]]>";
}

std::string earlier_attribute(const std::string& text) {
    // The ampersand goes first; otherwise "<" would become "&lt;" and then "&amp;lt;".
    std::string escaped = replace_all(text, "&", "&amp;");
    escaped = replace_all(escaped, "<", "&lt;");
    escaped = replace_all(escaped, ">", "&gt;");
    escaped = replace_all(escaped, "\"", "&quot;");
    return replace_all(escaped, "\n", "&#xA;");
}

void check_unchanged_for_plain_text(const std::string& raw) {
    const std::string text = mended(raw);
    // Only text that needs no mending and holds no carriage return is compared; one control
    // character or invalid byte anywhere skips both checks.
    if (text != raw || text.find('\r') != std::string::npos) return;
    // In earlier_cdata a printed marker right before a line break looks like an empty section and
    // is removed, so such text is not compared.
    if (text.find("<![CDATA[") == std::string::npos) {
        fuzz::require(runner::to_cdata(text) == earlier_cdata(text), "CDATA for plain text as before");
    }
    // earlier_attribute leaves a tab raw, which an XML parser reads back from an attribute as a
    // space, so text with tabs is left out.
    if (text.find('\t') == std::string::npos) {
        fuzz::require(runner::escape_xml_attribute(text) == earlier_attribute(text),
                      "attribute for plain text as before");
    }
}

void ignore_libxml_message(void*, const char*, ...) {}

// xmlGetProp returns a copy that the caller owns, so the value is copied into a string and
// released with xmlFree.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    fuzz::require(value != nullptr, std::string("attribute ") + name + " present");
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Text and CDATA pieces under the node come back joined, so output split over several sections
// reads as one string. A null result counts as empty.
std::string content(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlSetGenericErrorFunc(nullptr, ignore_libxml_message);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const fuzz::ReportInput input = fuzz::ReportInput::from(fuzz::as_text(data, size));
    for (const std::string* text : {&input.name, &input.message, &input.output}) {
        check_unchanged_for_plain_text(*text);
    }

    const std::vector<runner::CompletedCase> cases = input.completed_cases();
    const runner::RunState state = fuzz::ReportInput::finished_state(cases);
    fuzz::StringOutput out;
    runner::JunitReporter reporter(out);
    reporter.run_start(cases.size(), std::nullopt);
    for (const runner::CompletedCase& completed : cases) reporter.case_result(completed, state);
    reporter.run_finish(state);
    std::string document;
    // How the writer divides its text into writes does not matter here; only the joined document
    // is checked.
    for (const std::string& piece : out.writes) document += piece;
    fuzz::require(document.find('\n') == document.size() - 1, "the document is one line");

    // Without the recover option a document that is not well-formed gives null rather than a
    // repaired tree. XML_PARSE_NONET keeps the parser off the network.
    xmlDoc* doc =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "report.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) fuzz::property_failed("libxml2 rejects the document:\n" + document);

    const std::string name = mended(input.name);
    const std::string message = mended(input.message);
    const std::string output = mended(input.output);
    // The checks in the loop run only on elements that are found, so this count keeps a document
    // without testcases from passing.
    int testcases = 0;
    xmlNode* suites = xmlDocGetRootElement(doc);
    for (xmlNode* suite = suites->children; suite != nullptr; suite = suite->next) {
        for (xmlNode* testcase = suite->children; testcase != nullptr; testcase = testcase->next) {
            if (!named(testcase, "testcase")) continue;
            ++testcases;
            fuzz::require(attribute(testcase, "name") == name, "the name reads back mended");
            for (xmlNode* child = testcase->children; child != nullptr; child = child->next) {
                // Only the failed_with_message case is given the message text, so a failure
                // element without the attribute is accepted.
                if (named(child, "failure") && xmlHasProp(child, reinterpret_cast<const xmlChar*>("message"))) {
                    fuzz::require(attribute(child, "message") == message, "the message reads back mended");
                }
                if (named(child, "system-out")) {
                    fuzz::require(content(child) == output, "the output reads back mended");
                }
            }
        }
    }
    xmlFreeDoc(doc);
    // Five cases are reported, one of each result, and the ignored one adds no testcase, which
    // leaves 4.
    fuzz::require(testcases == 4, "one testcase per reported result but the ignored one");
    return 0;
}
