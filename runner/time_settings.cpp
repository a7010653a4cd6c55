#include "runner/options.hpp"

namespace runner {

TimeLimit TimeSettings::limit_for(CaseKind kind) const {
    switch (kind) {
        case CaseKind::unit: return unit;
        case CaseKind::integration: return integration;
        case CaseKind::doc: return doc;
        case CaseKind::unknown: break;
    }
    // Cases of no known kind get limits generous enough never to trip by accident.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace runner
