/*
 * Builds the text handed to the agent host: render_messages passes each sender and body through
 * xml_escape and wraps them as elements, while user_prompt_context_json packs a context string
 * into one line of JSON.
 */
#include "vorn/hook_output.hpp"

#include <nlohmann/json.hpp>

namespace vorn {

std::string xml_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string render_messages(const std::vector<SpoolMessage>& messages) {
    std::string text = "<vorn_messages>\n";
    for (const SpoolMessage& message : messages) {
        // Both fields are escaped, so a body holding a closing message tag stays text and cannot
        // end its element early.
        text += "<message from=\"" + xml_escape(message.from) + "\">" + xml_escape(message.body) + "</message>\n";
    }
    text += "</vorn_messages>";
    return text;
}

std::string user_prompt_context_json(const std::string& context) {
    nlohmann::ordered_json output;
    output["hookSpecificOutput"]["hookEventName"] = "UserPromptSubmit";
    output["hookSpecificOutput"]["additionalContext"] = context;
    // Indent -1 keeps the object on one line, since line feeds inside strings are escaped.
    return output.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vorn
