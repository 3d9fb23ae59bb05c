#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

class PageLoadingOverlay;
class QWidget;

// Runs a page's reload behind a loading cover on the page. The reload blocks
// the GUI thread, so the cover is painted first and the reload runs one turn
// of the event loop later. Requests made before that turn collapse into one
// reload (the last one asked for); a reload that asks for another one while
// it runs gets it at once, nested, under the same cover.
//
// An exception thrown by a reload never reaches the caller of run (which
// returned long before): it goes to the process-wide exception handling,
// which records it and shows the generic system error box.
class BusyRefresh : public QObject {
    Q_OBJECT
public:
    // Owned by the host; the cover is a hidden child of the host that follows
    // the host's size.
    explicit BusyRefresh(QWidget* host);

    void run(std::function<void()> callable, int debounce_ms = 0);

    PageLoadingOverlay* overlay() const { return _overlay; }
    int generation() const { return _generation; }
    bool is_executing() const { return _executing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _begin(int generation);
    void _execute(int generation);

    QPointer<QWidget> _host;
    PageLoadingOverlay* _overlay;
    int _generation = 0;
    std::function<void()> _pending;
    QTimer _debounce;
    int _debounce_generation = 0;
    bool _executing = false;
};

// The callable that wrap_method_with_busy puts in place of a method; its type
// is the marker by which a second wrap recognises it.
template <typename... Args>
struct BusyWrappedMethod {
    BusyRefresh* busy;
    std::function<void(Args...)> method;

    void operator()(Args... args) const {
        // The arguments are copied: the reload runs after the caller returned.
        busy->run([method = method, saved = std::tuple<std::decay_t<Args>...>(args...)] {
            std::apply(method, saved);
        });
    }
};

// Replaces the method (a page keeps its reload in a std::function member that
// its public refresh calls) with one that runs the original through busy,
// without debounce, and returns at once. An empty method, or one that is
// already wrapped, stays as it is. The BusyRefresh must outlive the method.
template <typename... Args>
void wrap_method_with_busy(std::function<void(Args...)>& method, BusyRefresh& busy) {
    if (!method || method.template target<BusyWrappedMethod<Args...>>())
        return;
    method = BusyWrappedMethod<Args...>{&busy, std::move(method)};
}
