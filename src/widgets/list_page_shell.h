#pragma once

#include "widgets/busy_refresh.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class WrapRow;

struct ListPageTexts {
    QString title;
    QString subtitle;
    QString eyebrow;
};

// Lays a list page out inside the page widget itself: a toolbar card with the
// filters and the icon actions above a table card that takes the remaining
// height. Every list page goes through it so that they all look alike. The
// layouts and widgets belong to the host; the page keeps the shell as a
// member for as long as it lives.
//
// The page's title, subtitle and eyebrow are kept but shown nowhere: list
// pages carry no heading above their toolbar.
class ListPageShell {
public:
    explicit ListPageShell(QWidget* host, const ListPageTexts& texts = {});
    ListPageShell(const ListPageShell&) = delete;
    ListPageShell& operator=(const ListPageShell&) = delete;

    // Makes the page's reload run under the shell's busy cover; see
    // wrap_method_with_busy.
    template <typename... Args>
    void enable_busy_refresh(std::function<void(Args...)>& method) {
        wrap_method_with_busy(method, *_busy);
    }

    // Every emission of the signal, whatever its arguments, restarts a
    // single-shot timer owned by the host; the callable runs once the signal
    // has been quiet for debounce_ms. Search fields reload this way instead
    // of on every key.
    template <typename Sender, typename Signal>
    QTimer* connect_debounced(Sender* sender, Signal signal, std::function<void()> callable,
                              int debounce_ms = 350) {
        auto* timer = new QTimer(_host);
        timer->setSingleShot(true);
        timer->setInterval(debounce_ms);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(callable));
        QObject::connect(sender, signal, timer, [timer] { timer->start(); });
        return timer;
    }

    void set_title(const QString& text) { _texts.title = text; }
    void set_subtitle(const QString& text) { _texts.subtitle = text; }
    const ListPageTexts& texts() const { return _texts; }

    void set_panel_caption(const QString& text);
    // "Hiển thị {count} {unit}"
    void set_result_count(qint64 count, const QString& unit = QStringLiteral("bản ghi"));
    // Empty text shows nothing.
    void set_meta_text(const QString& text);

    QLabel* add_filter_label(const QString& text);
    // A search field keeps its placeholder whole (keep_placeholder_whole).
    void add_filter_widget(QWidget* widget);
    QLabel* add_extra_filter_label(const QString& text);
    void add_extra_filter_widget(QWidget* widget);
    void add_extra_stretch();
    void add_action(QWidget* widget);
    // The table takes all spare height of the table card.
    void add_table(QWidget* widget);

    QWidget* host() const { return _host; }
    BusyRefresh* busy() const { return _busy; }
    QFrame* table_card() const { return _table_card; }
    QLabel* panel_caption_label() const { return _caption; }
    QLabel* meta_label() const { return _meta; }

    QVBoxLayout* root;
    QFrame* toolbar;
    QHBoxLayout* filters;
    QHBoxLayout* extra_filters;
    // The icon actions, at the right end; they wrap among themselves on a
    // line too narrow for all of them.
    WrapRow* actions;
    QVBoxLayout* content;

private:
    QWidget* _host;
    ListPageTexts _texts;
    QFrame* _table_card;
    QLabel* _caption;
    QLabel* _meta;
    BusyRefresh* _busy;
};

// Styles a line edit for the filter row and returns it: 36 px high, at least
// min_width wide, with a clear button.
QLineEdit* style_search_field(QLineEdit* field, int min_width = 240);

// Widens a search field to at least what its placeholder needs, so that a
// wrapping toolbar moves a group down before it cuts the field's hint.
// add_filter_widget does this for the fields it takes.
void keep_placeholder_whole(QLineEdit* field);
