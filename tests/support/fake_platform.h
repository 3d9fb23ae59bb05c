#pragma once

#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A platform whose answers a test sets and whose effects it records: the
// Windows registry Path values live in memory, and error boxes, exits and
// opened files are only written down.
class FakePlatform : public Platform {
public:
    struct ErrorBox {
        QString title;
        QString text;
    };

    Os os_value = Os::Linux;
    QString exe_dir;
    QString unpacked;
    QString home;
    QString user_program;  // empty: the real rule over `home`
    quint32 build = 0;

    std::map<EnvScope, RegistryString> env_paths;  // a missing scope has no Path value
    std::set<EnvScope> read_only_scopes;           // writes and deletes there fail, as without rights
    int broadcasts = 0;
    int dll_directory_resets = 0;
    QStringList library_dirs;

    struct CaptionColor {
        quintptr window = 0;
        quint32 caption = 0;
        quint32 text = 0;
    };

    std::vector<ErrorBox> error_boxes;
    std::vector<int> exit_codes;
    bool open_succeeds = true;
    QStringList opened_files;
    QStringList revealed_files;
    std::vector<CaptionColor> caption_colors;

    struct Command {
        QString program;
        QStringList arguments;
        int timeout_ms = 0;
    };
    // Every command asked for, in order. Without a handler a command cannot
    // be started, as when the program is not installed.
    std::vector<Command> commands;
    std::function<CommandResult(const Command&)> command_handler;
    QString exe_file;      // empty: `exe_dir` + "/tesmora"
    QString desktop;       // empty: the real rule over `home`
    QString applications;  // empty: the real rule over `home`

    Os os() const override { return os_value; }
    QString executable_dir() const override { return exe_dir; }
    QString unpacked_dir() const override { return unpacked; }
    QString home_dir() const override { return home; }
    QString user_program_dir() const override;
    quint32 windows_build_number() const override { return os_value == Os::Windows ? build : 0; }

    std::optional<RegistryString> read_env_path(EnvScope scope) override;
    bool write_env_path(EnvScope scope, const RegistryString& value) override;
    bool delete_env_path(EnvScope scope) override;
    void broadcast_environment_change() override { ++broadcasts; }
    void reset_dll_directory() override { ++dll_directory_resets; }
    void add_library_dir(const QString& dir) override { library_dirs.append(dir); }

    void show_native_error(const QString& title, const QString& text) override;
    void exit_process(int code) override { exit_codes.push_back(code); }
    bool open_with_default_app(const QString& path, QString* error) override;
    bool reveal_in_folder(const QString& path, QString* error) override;
    CommandResult run_command(const QString& program, const QStringList& arguments, int timeout_ms) override;
    QString executable_path() const override;
    QString desktop_dir() override { return desktop.isEmpty() ? Platform::desktop_dir() : desktop; }
    QString applications_dir() const override {
        return applications.isEmpty() ? Platform::applications_dir() : applications;
    }
    void set_window_caption_color(quintptr window_handle, quint32 caption_rgb, quint32 text_rgb) override {
        caption_colors.push_back({window_handle, caption_rgb, text_rgb});
    }
};

// Installs a FakePlatform for its lifetime and restores the real platform after.
class FakePlatformScope {
public:
    FakePlatformScope();
    ~FakePlatformScope();
    FakePlatformScope(const FakePlatformScope&) = delete;
    FakePlatformScope& operator=(const FakePlatformScope&) = delete;

    FakePlatform& operator*() const { return *_fake; }
    FakePlatform* operator->() const { return _fake; }

private:
    FakePlatform* _fake;
};
