/*
 * Answers platform calls from fields the test sets and records their effects in others. Reads,
 * writes and deletes of a Path value share one map, so a test can read back what the program
 * wrote.
 */
#include "support/fake_platform.h"

#include <memory>

QString FakePlatform::user_program_dir() const {
    return user_program.isEmpty() ? Platform::user_program_dir() : user_program;
}

std::optional<Platform::RegistryString> FakePlatform::read_env_path(EnvScope scope) {
    const auto it = env_paths.find(scope);
    if (it == env_paths.end())
        return std::nullopt;
    return it->second;
}

bool FakePlatform::write_env_path(EnvScope scope, const RegistryString& value) {
    if (read_only_scopes.count(scope))
        return false;
    env_paths[scope] = value;
    return true;
}

bool FakePlatform::delete_env_path(EnvScope scope) {
    if (read_only_scopes.count(scope))
        return false;
    // Deleting a scope that has no value also succeeds.
    env_paths.erase(scope);
    return true;
}

void FakePlatform::show_native_error(const QString& title, const QString& text) {
    error_boxes.push_back({title, text});
}

bool FakePlatform::open_with_default_app(const QString& path, QString* error) {
    // A refused open is not recorded, so `opened_files` lists successes only.
    if (!open_succeeds) {
        if (error)
            *error = QStringLiteral("No application could open %1").arg(path);
        return false;
    }
    opened_files.append(path);
    return true;
}

bool FakePlatform::reveal_in_folder(const QString& path, QString* error) {
    if (!open_succeeds) {
        if (error)
            *error = QStringLiteral("No application could open %1").arg(path);
        return false;
    }
    revealed_files.append(path);
    return true;
}

Platform::CommandResult FakePlatform::run_command(const QString& program, const QStringList& arguments,
                                                  int timeout_ms) {
    // Recorded before the handler is checked, so a command that cannot start is still listed.
    commands.push_back({program, arguments, timeout_ms});
    if (!command_handler) {
        CommandResult result;
        result.error = QStringLiteral("%1: not found").arg(program);
        return result;
    }
    // The handler gets a reference into `commands`, which adding another command can invalidate.
    return command_handler(commands.back());
}

QString FakePlatform::executable_path() const {
    if (!exe_file.isEmpty())
        return exe_file;
    return exe_dir + QStringLiteral("/tesmora");
}

FakePlatformScope::FakePlatformScope() {
    auto fake = std::make_unique<FakePlatform>();
    // Taken before the move leaves `fake` empty; this pointer does not own the platform.
    _fake = fake.get();
    install_platform(std::move(fake));
}

FakePlatformScope::~FakePlatformScope() {
    // Null brings back the real platform, not an earlier fake, so scopes must not be nested.
    install_platform(nullptr);
}
