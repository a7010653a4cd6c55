// Backtraces on Linux: the stack from the C library's unwinder, function
// names and source lines from the program's DWARF through elfutils' libdw.
#include "platform/backtrace.hpp"
#include "platform/type_name.hpp"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

using Address = std::uintptr_t;

struct Segment {
    Address begin = 0;
    Address end = 0;
};

// The program's own file as loaded, and its debug information. Built on the
// first backtrace and kept: libdw holds the file open (close-on-exec).
class Program {
  public:
    Program() {
        ::dl_iterate_phdr(&Program::note_first_object, this);
        char path[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0) {
            const std::string file(path, static_cast<std::size_t>(length));
            name_ = file.substr(file.rfind('/') + 1);
        }
        open_debug_information();
    }

    // Whether `pc` lies in code of the program's own: in the program's file
    // and, in a statically linked program with debug information, in a unit
    // of it. The system's libraries carry none, so a static program ends its
    // stacks where a dynamic one leaves its file: at the thread's entry.
    bool is_own_code(Address pc) const {
        bool in_file = false;
        for (const Segment& segment : segments_) {
            if (pc >= segment.begin && pc < segment.end) in_file = true;
        }
        if (!in_file || !static_with_debug_information_) return in_file;
        // libdw may answer with the nearest unit below `pc`; only one that
        // holds it counts.
        Dwarf_Addr bias = 0;
        Dwarf_Die* unit = ::dwfl_module_addrdie(module_, pc, &bias);
        return unit != nullptr && ::dwarf_haspc(unit, pc - bias) > 0;
    }

    // Appends the lines for the frame whose call instruction holds `pc`.
    void describe(Address pc, int number, std::string& text) const;

  private:
    // dl_iterate_phdr lists the program itself first.
    static int note_first_object(dl_phdr_info* info, std::size_t, void* data) {
        auto* program = static_cast<Program*>(data);
        program->bias_ = info->dlpi_addr;
        for (int index = 0; index < info->dlpi_phnum; ++index) {
            const ElfW(Phdr)& header = info->dlpi_phdr[index];
            // Only a dynamically linked program names its loader.
            if (header.p_type == PT_INTERP) program->linked_dynamically_ = true;
            if (header.p_type != PT_LOAD) continue;
            const Address begin = info->dlpi_addr + header.p_vaddr;
            program->segments_.push_back({begin, begin + header.p_memsz});
        }
        return 1;
    }

    void open_debug_information() {
        static const Dwfl_Callbacks callbacks = {
            .find_elf = nullptr,
            // Only the program's own debug information, no search for
            // separate files (which libdw would open without close-on-exec).
            .find_debuginfo = [](Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                                 char**) { return -1; },
            .section_address = nullptr,
            .debuginfo_path = nullptr,
        };
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        dwfl_ = ::dwfl_begin(&callbacks);
        if (dwfl_ == nullptr) {
            ::close(fd);
            return;
        }
        // On success libdw owns the descriptor.
        module_ = ::dwfl_report_elf(dwfl_, name_.c_str(), "/proc/self/exe", fd, bias_, false);
        if (module_ == nullptr) ::close(fd);
        ::dwfl_report_end(dwfl_, nullptr, nullptr);
        Dwarf_Addr bias = 0;
        static_with_debug_information_ = !linked_dynamically_ && module_ != nullptr &&
                                         ::dwfl_module_getdwarf(module_, &bias) != nullptr;
    }

    std::string name_ = "<program>";
    Address bias_ = 0;
    std::vector<Segment> segments_;
    Dwfl* dwfl_ = nullptr;
    Dwfl_Module* module_ = nullptr;
    bool linked_dynamically_ = false;
    // Statically linked with debug information: the system's libraries are
    // told from the program's own code by having none (is_own_code).
    bool static_with_debug_information_ = false;
};

const char* string_attribute(Dwarf_Die* die, unsigned name) {
    Dwarf_Attribute attribute;
    return ::dwarf_formstring(::dwarf_attr_integrate(die, name, &attribute));
}

// The symbol table's name of the function holding `pc`, demangled, without
// the compiler's "[clone .cold]" and the like.
std::string symbol_name(Dwfl_Module* module, Dwarf_Addr pc) {
    const char* symbol = ::dwfl_module_addrname(module, pc);
    if (symbol == nullptr) return {};
    std::string name = demangled_name(symbol);
    if (name == symbol) return name;
    const std::size_t clone = name.find(" [clone ");
    return clone == std::string::npos ? name : name.substr(0, clone);
}

// An inlined function's name: its linkage name demangled, else (internal
// linkage: GCC records none) its name with the namespaces and classes
// around it, without the parameters.
std::string inlined_function_name(Dwarf_Die* function) {
    if (const char* linkage = string_attribute(function, DW_AT_linkage_name)) return demangled_name(linkage);
    Dwarf_Die origin = *function;
    Dwarf_Attribute attribute;
    while (::dwarf_formref_die(::dwarf_attr(&origin, DW_AT_abstract_origin, &attribute), &origin) != nullptr ||
           ::dwarf_formref_die(::dwarf_attr(&origin, DW_AT_specification, &attribute), &origin) != nullptr) {
    }
    const char* plain = ::dwarf_diename(&origin);
    std::string name = plain != nullptr ? plain : "<unknown>";
    Dwarf_Die* scopes = nullptr;
    const int count = ::dwarf_getscopes_die(&origin, &scopes);
    for (int index = 1; index < count; ++index) {
        const char* scope_name = ::dwarf_diename(&scopes[index]);
        switch (::dwarf_tag(&scopes[index])) {
            case DW_TAG_namespace:
                name = (scope_name != nullptr ? scope_name : "(anonymous namespace)") + ("::" + name);
                break;
            case DW_TAG_class_type:
            case DW_TAG_structure_type:
            case DW_TAG_union_type: name = (scope_name != nullptr ? scope_name : "{lambda}") + ("::" + name); break;
            case DW_TAG_subprogram:
                name = inlined_function_name(&scopes[index]) + "::" + name;
                index = count;  // that name is qualified already
                break;
            default: break;
        }
    }
    std::free(scopes);
    return name;
}

bool is_function(Dwarf_Die* die) {
    const int tag = ::dwarf_tag(die);
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

void append_frame(std::string& text, int number, const std::string& function, const std::string& location) {
    char prefix[16] = "      ";
    if (number >= 0) std::snprintf(prefix, sizeof prefix, "%4d: ", number);
    text += prefix;
    text += function;
    text += "\n             at ";
    text += location;
    text += '\n';
}

// The scopes that hold `pc` as the code is laid out, innermost first: blocks,
// the functions inlined there, the function itself.
int physical_scopes(Dwfl_Module* module, Dwarf_Addr pc, Dwarf_Die** scopes) {
    *scopes = nullptr;
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = ::dwfl_module_addrdie(module, pc, &bias);
    if (unit == nullptr || ::dwarf_getscopes(unit, pc - bias, scopes) <= 0) return 0;
    // dwarf_getscopes continues from an inlined function into the scopes of
    // its definition; the nesting at the call sites is wanted here.
    Dwarf_Die innermost = (*scopes)[0];
    std::free(*scopes);
    *scopes = nullptr;
    const int count = ::dwarf_getscopes_die(&innermost, scopes);
    return count > 0 ? count : 0;
}

void Program::describe(Address pc, int number, std::string& text) const {
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%jx", static_cast<std::uintmax_t>(pc - bias_));
    const std::string module_offset = name_ + offset;
    if (module_ == nullptr) {
        append_frame(text, number, "<unknown>", module_offset);
        return;
    }

    std::string location = module_offset;
    if (Dwfl_Line* line = ::dwfl_module_getsrc(module_, pc)) {
        int line_number = 0;
        if (const char* file = ::dwfl_lineinfo(line, nullptr, &line_number, nullptr, nullptr, nullptr)) {
            location = std::string(file) + ":" + std::to_string(line_number);
        }
    }

    // Each function inlined at `pc` is shown with the line in it where the
    // next one was inlined, then the function the code belongs to.
    Dwarf_Die* scopes = nullptr;
    const int count = physical_scopes(module_, pc, &scopes);
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = ::dwfl_module_addrdie(module_, pc, &bias);
    Dwarf_Files* files = nullptr;
    if (unit == nullptr || ::dwarf_getsrcfiles(unit, &files, nullptr) != 0) files = nullptr;
    bool shown = false;
    for (int index = 0; index < count; ++index) {
        Dwarf_Die* scope = &scopes[index];
        if (!is_function(scope)) continue;
        if (::dwarf_tag(scope) != DW_TAG_inlined_subroutine) break;
        append_frame(text, shown ? -1 : number, inlined_function_name(scope), location);
        shown = true;
        Dwarf_Attribute attribute;
        Dwarf_Word file_index = 0;
        Dwarf_Word call_line = 0;
        const char* file = nullptr;
        if (files != nullptr && ::dwarf_formudata(::dwarf_attr(scope, DW_AT_call_file, &attribute), &file_index) == 0) {
            file = ::dwarf_filesrc(files, file_index, nullptr, nullptr);
        }
        ::dwarf_formudata(::dwarf_attr(scope, DW_AT_call_line, &attribute), &call_line);
        location = file != nullptr ? std::string(file) + ":" + std::to_string(call_line) : module_offset;
    }
    std::free(scopes);

    std::string function = symbol_name(module_, pc);
    if (function.empty()) function = "<unknown>";
    append_frame(text, shown ? -1 : number, function, location);
}

std::mutex program_mutex;

}  // namespace

std::string capture_backtrace(const void* return_address) {
    void* frames[max_backtrace_frames + 16];
    const int count = ::backtrace(frames, static_cast<int>(std::size(frames)));
    int first = 1;  // frame 0 is this function
    for (int index = 1; index < count; ++index) {
        if (frames[index] == return_address) {
            first = index;
            break;
        }
    }

    // libdw is not safe to use from several threads at once.
    const std::lock_guard lock(program_mutex);
    static const Program* const program = new Program;  // never destroyed: threads may outlive main
    std::string text;
    int number = 0;
    for (int index = first; index < count && number < static_cast<int>(max_backtrace_frames); ++index) {
        // A return address follows the call; the call itself lies one byte before it.
        const Address pc = reinterpret_cast<Address>(frames[index]) - 1;
        if (!program->is_own_code(pc)) break;
        program->describe(pc, number++, text);
    }
    return text;
}

}  // namespace platform
