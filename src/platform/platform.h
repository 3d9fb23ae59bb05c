#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What the program needs of the operating system, behind one interface: the
// Linux build answers for real, and the Windows and macOS calls get stand-ins
// whose answers tests can set.
class Platform {
public:
    enum class Os { Linux, Windows, MacOS };
    enum class EnvScope { User, Machine };
    struct RegistryString {
        QString value;
        int type = 2;  // the registry value type as read (2 = expandable text)
    };
    // How an external command ended. `started` is false when it could not be
    // run at all; `error` then (or on a time-out or crash) says why.
    struct CommandResult {
        bool started = false;
        bool timed_out = false;
        int exit_code = -1;
        QString output;
        QString error_output;
        QString error;
    };

    virtual ~Platform() = default;

    virtual Os os() const;
    bool is_windows() const { return os() == Os::Windows; }
    bool is_macos() const { return os() == Os::MacOS; }

    // The folder of the running executable.
    virtual QString executable_dir() const;
    // Where a packaged program's files were unpacked; empty when not known.
    virtual QString unpacked_dir() const;
    virtual QString home_dir() const;
    // The per-user program folder of a packaged run: Application Support on
    // macOS, the XDG data folder on Linux.
    virtual QString user_program_dir() const;

    // Windows build number; 0 elsewhere or when it cannot be read.
    virtual quint32 windows_build_number() const;

    // The Path value of the user's or the machine's environment.
    virtual std::optional<RegistryString> read_env_path(EnvScope scope);
    virtual bool write_env_path(EnvScope scope, const RegistryString& value);
    virtual bool delete_env_path(EnvScope scope);
    virtual void broadcast_environment_change();

    // Library search path of the process.
    virtual void reset_dll_directory();
    virtual void add_library_dir(const QString& dir);

    // A native error box that needs no Qt application.
    virtual void show_native_error(const QString& title, const QString& text);

    // Ends the process at once with the exit code. Stand-ins record the code
    // and return, so code that refuses to start can be tested in-process;
    // callers therefore return right after calling it.
    virtual void exit_process(int code);

    // Opens a file with the desktop's default application.
    virtual bool open_with_default_app(const QString& path, QString* error);
    // Shows the folder that holds a file (with the file selected where the system can).
    virtual bool reveal_in_folder(const QString& path, QString* error);

    // Runs a program with an argument list (no shell in between, so no
    // argument is ever parsed as shell text) and waits at most timeout_ms.
    virtual CommandResult run_command(const QString& program, const QStringList& arguments, int timeout_ms);

    // The resolved path of the running executable.
    virtual QString executable_path() const;
    // Where launchers for people go: the desktop folder (on Linux the XDG
    // desktop folder, ~/Desktop when it cannot be asked), and the folder of
    // installed programs (Linux: the XDG applications folder; Windows: the
    // per-user start menu's Programs folder; macOS: /Applications).
    virtual QString desktop_dir();
    virtual QString applications_dir() const;

    // Colours a top-level window's caption and border (caption_rgb) and its
    // caption text (text_rgb) through the desktop window manager. Both values
    // are the window manager's colour form, blue * 65536 + green * 256 + red.
    // Only Windows has such a call; elsewhere, and on any failure, nothing
    // happens.
    virtual void set_window_caption_color(quintptr window_handle, quint32 caption_rgb, quint32 text_rgb);
};

// The platform of this process.
Platform& platform();
// Installs another platform, such as a stand-in that plays Windows or macOS;
// nullptr restores the platform this process runs on.
void install_platform(std::unique_ptr<Platform> replacement);
