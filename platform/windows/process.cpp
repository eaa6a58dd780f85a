// Starting outside programs detached on Windows: no console, no window,
// output to a log file or NUL, not waited for.
//
// CreateProcessW rather than ShellExecute: it starts the program as hidden
// and as unwaited-for as ShellExecute with SW_HIDE does, and in addition
// lets the started program's standard handles be given (the server's log
// file) and tells whether the start itself succeeded.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/assert.h"
#include "wide.h"

namespace {

bool isFile(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool endsWithExe(const std::wstring& name) {
    return name.size() >= 4 && ::_wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0;
}

// Beside the running executable first, then each PATH entry in order
// (entries may be quoted; empty ones are skipped). A bare name gets ".exe";
// a name with a directory part is used as given.
std::wstring findProgram(std::wstring name) {
    if (name.empty()) {
        return std::wstring();
    }
    if (!endsWithExe(name)) {
        name += L".exe";
    }
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        return isFile(name) ? name : std::wstring();
    }
    std::wstring beside = utf8ToWide(executableDirectory()) + name;
    if (isFile(beside)) {
        return beside;
    }
    DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) {
        return std::wstring();
    }
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        std::wstring directory = path.substr(start, end - start);
        if (directory.size() >= 2 && directory.front() == L'"' && directory.back() == L'"') {
            directory = directory.substr(1, directory.size() - 2);
        }
        if (!directory.empty()) {
            if (directory.back() != L'\\' && directory.back() != L'/') {
                directory += L'\\';
            }
            if (isFile(directory + name)) {
                return directory + name;
            }
        }
        start = end + 1;
    }
    return std::wstring();
}

// One argument as the C runtime's command line parser (CommandLineToArgvW)
// reads it back: quoted when empty or holding blanks or quotes, a quote
// escaped with a backslash, backslashes doubled where they precede a quote.
std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(argument[i]);
    }
    quoted.push_back(L'"');
    return quoted;
}

HANDLE openInheritable(const wchar_t* name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void closeIfOpen(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
    }
}

// Starts the command line with the given standard handles, which are the
// only handles it inherits (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so that it
// holds nothing else of ours. Where the system cannot restrict the list it
// inherits every inheritable handle; the client's socket is none of them.
bool createDetached(std::wstring commandLine, HANDLE input, HANDLE output) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;

    HANDLE inherited[2] = {input, output};
    DWORD inheritedCount = input == output ? 1 : 2;
    std::vector<unsigned char> attributes;
    SIZE_T attributesSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributesSize);
    attributes.resize(attributesSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool listed = attributesSize > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &attributesSize);
    if (listed && !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                               inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
        ::DeleteProcThreadAttributeList(list);
        listed = false;
    }
    DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    if (listed) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started{};
    BOOL ok = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                               &startup.StartupInfo, &started);
    if (listed) {
        ::DeleteProcThreadAttributeList(list);
    }
    if (!ok) {
        return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}

}  // namespace

const char* executableDirectory() {
    static std::string directory;
    if (directory.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while (true) {
            length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
            if (length == 0 || length < path.size()) {
                break;
            }
            path.resize(path.size() * 2);  // truncated: try a larger buffer
        }
        path.resize(length);
        size_t separator = path.find_last_of(L"\\/");
        directory = separator == std::wstring::npos ? std::string(".\\")
                                                    : wideToUtf8(path.data(), separator + 1);
    }
    return directory.c_str();
}

// The log file is opened before the start, for appending only (every write
// lands at its end, whoever else writes to it) and created when missing, so
// that a failure to open it is reported like any other.
ProgramStart startDetached(const char* program, const char* parameter, const char* logFile) {
    PLUMO_ASSERT(program != nullptr);
    std::wstring path = findProgram(utf8ToWide(program, std::strlen(program)));
    if (path.empty()) {
        return ProgramStart::NotFound;
    }
    std::wstring argument = parameter != nullptr ? cp1252ToWide(parameter, std::strlen(parameter)) : std::wstring();
    std::wstring commandLine = L"\"" + path + L"\" " + quoteArgument(argument);

    HANDLE output = INVALID_HANDLE_VALUE;
    if (logFile != nullptr) {
        output = openInheritable(utf8ToWide(logFile, std::strlen(logFile)).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 OPEN_ALWAYS);
        if (output == INVALID_HANDLE_VALUE) {
            return ProgramStart::LogNotWritable;
        }
    }
    HANDLE input = openInheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (input == INVALID_HANDLE_VALUE) {
        closeIfOpen(output);
        return ProgramStart::Failed;
    }
    bool started = createDetached(commandLine, input, output != INVALID_HANDLE_VALUE ? output : input);
    closeIfOpen(input);
    closeIfOpen(output);
    return started ? ProgramStart::Started : ProgramStart::Failed;
}

uint32_t currentProcessId() {
    return uint32_t(::GetCurrentProcessId());
}

// The words as CommandLineToArgvW splits the wide command line, kept for
// the life of the process.
void useUtf8Arguments(int& argc, char**& argv) {
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;  // keep the C runtime's words
    }
    words.clear();
    for (int i = 0; i < count; ++i) {
        words.push_back(wideToUtf8(wide[i], std::wcslen(wide[i])));
    }
    ::LocalFree(wide);
    pointers.clear();
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}
