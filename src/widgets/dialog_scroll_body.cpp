/*
 * Sizes dialogs to their content within the limits of the screen. The scroll area reports its
 * content's size as its own hint, which a dialog's layout passes up into the hint that
 * resize_within_screen reads; when the screen allows less, the scroll area's low minimum height
 * lets it give way and scroll.
 */
#include "widgets/dialog_scroll_body.h"

#include "widgets/dialog_utils.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// Wants its content's full size; shrinks (and scrolls) only below it.
class DialogScrollBody : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return {content->sizeHint().width() + frame + scroll_bar_extent(),
                content->sizeHint().height() + frame};
    }
    // Only the height may shrink: content needing 600 pixels reports 160 and content needing 90
    // reports 90, plus the frame. The width stays whole because sideways scrolling is off, and
    // anything narrower would cut the content.
    QSize minimumSizeHint() const override {
        const QWidget* content = widget();
        if (!content)
            return QScrollArea::minimumSizeHint();
        const int frame = 2 * frameWidth();
        return {content->minimumSizeHint().width() + frame + scroll_bar_extent(),
                std::min(content->minimumSizeHint().height(), MIN_BODY_HEIGHT) + frame};
    }

private:
    static constexpr int MIN_BODY_HEIGHT = 160;
    // Room for the vertical bar, so showing it never pushes the content
    // into sideways scrolling.
    int scroll_bar_extent() const { return verticalScrollBar()->sizeHint().width(); }
};

}  // namespace

void resize_within_screen(QWidget* dialog, const QWidget* parent) {
    if (!dialog)
        return;
    // Style sheet fonts and padding count towards the hint only after polishing, and the layout
    // must be activated for recent changes to show in it.
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout())
        layout->activate();
    const QSize wanted = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    // The dialog's explicit minimum is applied last, so it wins over the screen limit.
    dialog->resize(
        clamp_size_to_screen(wanted.width(), wanted.height(), parent ? parent : dialog, dialog_utils::MARGIN)
            .expandedTo(dialog->minimumSize()));
}

QScrollArea* make_dialog_scroll_body(QWidget* content, QWidget* parent) {
    auto* scroll = new DialogScrollBody(parent);
    // The style sheet selector below matches this name, so the two must change together.
    scroll->setObjectName(QStringLiteral("dialogScrollBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Content, viewport and scroll area are each kept from painting a background, so the dialog's
    // own shows through.
    content->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#dialogScrollBody { background: transparent; }"));
    return scroll;
}
