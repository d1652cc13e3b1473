#include "ui/log_view.hpp"

#include <QResizeEvent>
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
    // anywhere else it stays where the rider left it. The view moves its scroll bar itself as
    // it lays out wrapped lines; those moves say nothing about where the rider wants to be.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        follow_ = verticalScrollBar()->sliderPosition() >= verticalScrollBar()->maximum();
    });
    // Long lines are wrapped as they are laid out, after they were added and possibly after
    // the view showed: the range grows then, and a view that follows goes on to the bottom,
    // once the view has finished placing its scroll bar for the new range.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (follow_ && !bottomQueued_) {
            bottomQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                bottomQueued_ = false;
                if (follow_)
                    scrollToBottom();
            });
        }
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
    setPlainText(lines.join('\n'));
    follow_ = true;
    scrollToBottom();
}

void LogView::scrollToBottom() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    // The view counts a line not laid out yet as one line of the screen; a long one takes
    // several once laid out, and the range it computed then ends short of the last line.
    // Looking for the last line lays out those in sight, and the view measures again.
    for (int tries = 0; tries < 4 && isVisible() && !lastLineInSight(); ++tries) {
        QResizeEvent same(size(), size());
        QPlainTextEdit::resizeEvent(&same);
        bar->setValue(bar->maximum());
    }
}

bool LogView::lastLineInSight() const {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    return viewport()->rect().contains(cursorRect(end));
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

void LogView::wheelEvent(QWheelEvent* event) {
    QPlainTextEdit::wheelEvent(event);
    follow_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    QPlainTextEdit::keyPressEvent(event);
    follow_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (follow_)
        scrollToBottom();
}

}  // namespace zorvelin::ui
