#include "ui/log_view.hpp"

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace zorvelin::ui {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMaximumBlockCount(kMaxLines);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Only a move the rider makes decides whether the view follows: at the bottom it does,
    // anywhere else it stays where the rider left it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!moving_)
            follow_ = value >= verticalScrollBar()->maximum();
    });
}

void LogView::appendLines(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The line at the top of the view, to keep it there when the oldest lines are dropped.
    const QTextBlock top = cursorForPosition(QPoint(0, 0)).block();
    const int intoTop = bar->value() - top.firstLineNumber();
    const int topNumber = top.blockNumber();
    const int blocksBefore = document()->blockCount();
    moving_ = true;
    if (document()->isEmpty()) {
        setPlainText(lines.join('\n'));
    } else {
        // Appending moves the text cursor, and a read-only view would scroll to it: keep the
        // rider's place unless the view follows.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.beginEditBlock();
        end.insertBlock();
        end.insertText(lines.join('\n'));
        end.endEditBlock();
    }
    if (follow_)
        scrollToBottom();
    else
        keepAtTop(
            topNumber - (blocksBefore + static_cast<int>(lines.size()) - document()->blockCount()),
            intoTop);
    moving_ = false;
}

void LogView::keepAtTop(int blockNumber, int linesInto) {
    if (blockNumber < 0) {  // the line the rider read was dropped: show the oldest kept
        verticalScrollBar()->setValue(0);
        return;
    }
    QTextBlock block = document()->findBlockByNumber(blockNumber);
    verticalScrollBar()->setValue(block.firstLineNumber() + linesInto);
}

void LogView::setLines(const QStringList& lines) {
    moving_ = true;
    setPlainText(lines.join('\n'));
    moving_ = false;
    follow_ = true;
    scrollToBottom();
}

void LogView::scrollToBottom() {
    moving_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    moving_ = false;
}

// Lines that arrived while the view was hidden (another tab, the window in the tray) are laid
// out when it shows: only then is the scroll range right.
void LogView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (follow_) {
        scrollToBottom();
        QTimer::singleShot(0, this, [this] {
            if (follow_)
                scrollToBottom();
        });
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    const bool follow = follow_;
    moving_ = true;
    QPlainTextEdit::resizeEvent(event);
    moving_ = false;
    follow_ = follow;
    if (follow_)
        scrollToBottom();
}

}  // namespace zorvelin::ui
