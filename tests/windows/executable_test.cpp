// The built quorvale_desktop.exe: its resources read back through the system, its subsystem, and
// how it ends while the build has no web view backend.
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_services.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace desktop {
namespace {

// Checks the finished program file from the outside: one test loads its icon, others read the
// version block and the manifest from its resources, one parses its headers from the raw bytes,
// and the last starts it and waits for it to end. They all work on the one path below, which the
// build supplies as a macro, and no test depends on another having run. Modules and handles are
// held in unique_ptr with small deleters, so a failed ASSERT, which leaves the test at once, still
// releases them.
const std::filesystem::path executable = QUORVALE_DESKTOP_EXE;

TEST(Executable, IconGroupLoadsAtTheSystemIconSizeAsRgba) {
  // The sizes expected below hold only where the system's icon size is 32, so a differently scaled
  // system stops here instead of looking like a bad icon.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  const auto icon = platform::window_icon_from(executable);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  // Four bytes a pixel, 4096 in all. This has to be an ASSERT, since the indexing below would run
  // past a shorter buffer.
  ASSERT_EQ(icon->pixels.size(), 32u * 32u * 4u);
  // The round icon: transparent corners, an opaque middle.
  EXPECT_EQ(icon->pixels[3], 0);
  // Row 16, column 16 of rows 32 pixels wide is pixel 528, which starts at byte 2112; its alpha is
  // byte 2115.
  const std::size_t middle = (16 * 32 + 16) * 4;
  EXPECT_EQ(icon->pixels[middle + 3], 255);
  EXPECT_FALSE(platform::window_icon_from(executable.parent_path() / "missing.exe").has_value());
}

// Looks `key` up in the string table 040904B0 and answers an empty string when it is absent or has
// no length. VerQueryValueW returns a pointer into `block`, so there is nothing to free, but the
// text must be copied while the block lives.
std::string version_string(const std::vector<char>& block, const std::wstring& key) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + key;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) return {};
  // The length of a string value counts its terminating null: "0.5.7" is reported as 6 and read as
  // 5.
  return platform::narrow(std::wstring_view(value, length - 1));
}

TEST(Executable, VersionBlockReadsBack) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(executable.c_str(), 0, size, block.data()));
  EXPECT_EQ(version_string(block, L"CompanyName"), "quorvale");
  EXPECT_EQ(version_string(block, L"FileDescription"), "Quorvale");
  EXPECT_EQ(version_string(block, L"ProductName"), "Quorvale");
  EXPECT_EQ(version_string(block, L"FileVersion"), "0.5.7");
  EXPECT_EQ(version_string(block, L"ProductVersion"), "0.5.7");

  // The root block holds the version as binary numbers, stored apart from the strings above, so
  // the two can disagree and both are checked.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(5, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 7));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(5, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 7));
}

struct ModuleRelease {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

TEST(Executable, ManifestAsksForCommonControls6AndPerMonitorDpiAwarenessV2) {
  // Mapped as data, the program is not run and its imports are not loaded, yet the resource
  // functions accept the module.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleRelease> module(
      LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(module);
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(resource, nullptr);
  HGLOBAL loaded = LoadResource(module.get(), resource);
  ASSERT_NE(loaded, nullptr);
  // A resource has no terminating null, so the length must come from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(module.get(), resource));
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
}

TEST(Executable, IsAGuiProgram) {
  std::ifstream in(executable, std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&dos), sizeof dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt{};
  // The NT headers lie where the DOS header says, not at a fixed offset.
  in.seekg(dos.e_lfanew);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&nt), sizeof nt));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

struct HandleRelease {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleRelease>;

TEST(Executable, EndsWithStatus101AndSaysWhy) {
  // Its output goes to a file rather than a pipe: the message box it shows (no console is attached)
  // starts Wine's desktop process, which inherits the program's handles and outlives it.
  testing::TemporaryFolder folder("executable");
  const auto output_file = folder.path() / "output.txt";
  // TRUE makes the file handle inheritable; the child receives it only because CreateProcessW
  // below is also told to pass handles on.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // The sharing flags let the file be read and deleted while a process that inherited the handle
  // still has it open.
  OwnedHandle output(CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below are ignored. Output and error share one file, so the
  // message is found whichever stream carries it.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a buffer of its own; the quotes
  // keep a path with blanks one word.
  std::wstring command_line = L"\"" + executable.native() + L"\"";
  ASSERT_TRUE(CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  OwnedHandle process_handle(process.hProcess);
  OwnedHandle thread_handle(process.hThread);
  output.reset();

  const DWORD waited = WaitForSingleObject(process.hProcess, 60'000);
  // A program that hangs is ended before the ASSERT leaves the test, so that a failed run does not
  // leave it behind.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the executable did not end";
  DWORD status = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &status));
  EXPECT_EQ(status, 101u);
  std::ifstream in(output_file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
#if QUORVALE_WEBVIEW2
  // The web view's own reason follows; tests/windows/startup_failure.sh checks it and the message box.
  EXPECT_TRUE(text.starts_with("Quorvale desktop could not start: ")) << text;
  // The trailing line ends are already gone, so a line break found here would mean a second line
  // of output.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
#else
  EXPECT_EQ(text, "Quorvale desktop could not start: this build has no web view backend");
#endif
}

} // namespace
} // namespace desktop
