#pragma once

#include <QString>
#include <QWidget>

class AuthService;
class QLabel;

// Stands in for a page whose screen has not been written yet, so that every
// menu item opens something: the page title and a short notice.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& key, AuthService& auth, QWidget* parent = nullptr);

    const QString& key() const { return _key; }
    // Nothing to reload; pages share this entry point with the main window.
    void refresh();

    QLabel* title_label() const { return _title; }

private:
    QString _key;
    QLabel* _title = nullptr;
    QLabel* _notice = nullptr;
};
