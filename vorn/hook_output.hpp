// What hook-check prints for the agent host.
#pragma once

#include "vorn/spool.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// `text` with & < > " ' replaced by their XML entities.
std::string xml_escape(std::string_view text);

// The messages wrapped in a <vorn_messages> element, one <message> each.
std::string render_messages(const std::vector<SpoolMessage>& messages);

// One compact JSON object, followed by a line feed, that hands `context` to
// the agent on the host's UserPromptSubmit event. Bytes that are not UTF-8
// become U+FFFD so the output is always valid JSON.
std::string user_prompt_context_json(const std::string& context);

}  // namespace vorn
