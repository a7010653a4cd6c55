#include "runner/report/junit_reporter.hpp"

#include <utility>
#include <vector>

#include "runner/report/duration_text.hpp"
#include "runner/utf8.hpp"

namespace runner {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

std::string_view trim(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

bool is_forbidden_control(unsigned char byte) { return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'; }

// A testcase element's opening tag up to, not including, its closing ">".
std::string testcase_open(const TestcaseNames& names, std::chrono::nanoseconds duration) {
    return "<testcase classname=\"" + escape_xml_attribute(xml_safe_text(names.classname)) + "\" name=\"" +
           escape_xml_attribute(xml_safe_text(names.name)) + "\" time=\"" + seconds_shortest(duration) + "\"";
}

std::string system_out(std::string_view output) {
    return "<system-out>" + to_cdata(xml_safe_text(output)) + "</system-out>";
}

}  // namespace

TestcaseNames testcase_names(const CaseEntry& entry) {
    const std::string_view name = entry.name;
    switch (entry.kind) {
        case CaseKind::integration: return {"integration", std::string(name)};
        case CaseKind::unknown: return {"unknown", std::string(name)};
        case CaseKind::unit: {
            const auto last = name.rfind("::");
            if (last == std::string_view::npos) {
                return {std::string(kUnitClassname), std::string(name)};
            }
            return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
        }
        case CaseKind::doc: {
            constexpr std::string_view kSeparator = " - ";
            const auto split = name.find(kSeparator);
            // A doc name without the separator keeps it all as the classname.
            if (split == std::string_view::npos) return {std::string(trim(name)), ""};
            return {std::string(trim(name.substr(0, split))),
                    std::string(trim(name.substr(split + kSeparator.size())))};
        }
    }
    return {"unknown", std::string(name)};
}

// Case names, failure messages and captured output are arbitrary bytes, but
// a JUnit document must stay well-formed XML 1.0 whatever a case printed, so
// this reporter deliberately replaces what XML cannot carry with U+FFFD. It
// works on valid UTF-8, where 0xEF only ever starts a three-byte sequence.
std::string xml_safe_text(std::string_view text) {
    const std::string decoded = utf8_lossy(text);
    std::string safe;
    safe.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        if (is_forbidden_control(byte)) {
            safe += kReplacementCharacter;
        } else if (byte == 0xEF && i + 2 < decoded.size() && decoded[i + 1] == '\xBF' &&
                   (decoded[i + 2] == '\xBE' || decoded[i + 2] == '\xBF')) {
            safe += kReplacementCharacter;  // U+FFFE or U+FFFF
            i += 2;
        } else {
            safe += decoded[i];
        }
    }
    return safe;
}

std::string escape_xml_attribute(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            // A parser turns raw white space in an attribute into spaces.
            case '\t': escaped += "&#x9;"; break;
            case '\n': escaped += "&#xA;"; break;
            case '\r': escaped += "&#xD;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The text is cut into sections where "]]>" and "<?" would end a section or
// start a processing instruction, and at each line feed and carriage return,
// which go between sections as character references: a parser turns a raw
// carriage return (alone or before a line feed) into a line feed. Sections
// are built from the case's own bytes, so a "<![CDATA[" it printed stays
// text; empty sections are left out except at either end.
std::string to_cdata(std::string_view text) {
    struct Section {
        std::string_view before;  // a character reference, or nothing
        std::string text;
    };
    std::vector<Section> sections(1);
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("]]>")) {
            sections.back().text += "]]";
            sections.push_back({"", ">"});
            i += 3;
        } else if (rest.starts_with("<?")) {
            sections.back().text += '<';
            sections.push_back({"", "?"});
            i += 2;
        } else if (text[i] == '\n' || text[i] == '\r') {
            sections.push_back({text[i] == '\n' ? "&#xA;" : "&#xD;", ""});
            i += 1;
        } else {
            sections.back().text += text[i];
            i += 1;
        }
    }
    std::string cdata;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        cdata += sections[k].before;
        if (!sections[k].text.empty() || k == 0 || k + 1 == sections.size()) {
            cdata += "<![CDATA[" + sections[k].text + "]]>";
        }
    }
    return cdata;
}

void JunitReporter::run_start(std::size_t, std::optional<std::uint64_t>) {
    out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void JunitReporter::case_result(const CompletedCase& completed, const RunState&) {
    results_.push_back(
        {completed.entry, completed.result,
         measured_durations_ ? completed.duration : completed.exec_time.value_or(std::chrono::nanoseconds{0}),
         completed.output});
}

bool JunitReporter::run_finish(const RunState& state) {
    std::string document = "<testsuites>";
    document += "<testsuite name=\"" + escape_xml_attribute(xml_safe_text(suite_name_)) +
                "\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" + std::to_string(state.failed) + "\" tests=\"" +
                std::to_string(state.total) + "\" skipped=\"" + std::to_string(state.ignored) + "\" >";
    for (const StoredResult& stored : results_) {
        const TestcaseNames names = testcase_names(stored.entry);
        switch (stored.result.kind) {
            case ResultKind::passed:
                document += testcase_open(names, stored.duration);
                if (state.show_output && !stored.output.empty()) {
                    document += ">" + system_out(stored.output) + "</testcase>";
                } else {
                    document += "/>";
                }
                break;
            case ResultKind::failed:
            case ResultKind::failed_with_message:
                document += testcase_open(names, stored.duration) + ">";
                if (stored.result.kind == ResultKind::failed_with_message) {
                    document += "<failure message=\"" + escape_xml_attribute(xml_safe_text(stored.result.message)) +
                                "\" type=\"assert\"/>";
                } else {
                    document += "<failure type=\"assert\"/>";
                }
                if (!stored.output.empty()) document += system_out(stored.output);
                document += "</testcase>";
                break;
            case ResultKind::failed_time_limit:
                document += testcase_open(names, stored.duration) + "><failure type=\"timeout\"/></testcase>";
                break;
            case ResultKind::ignored: break;
        }
    }
    document += "<system-out/><system-err/></testsuite></testsuites>\n";
    results_.clear();
    out_.write(document);
    return state.failed == 0;
}

}  // namespace runner
