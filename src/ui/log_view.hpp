#pragma once
// The Log tab's view of the activity log: read-only plain text, selectable and copyable,
// that follows new lines while the rider is at the bottom and stays put while the rider has
// scrolled up. Words with no break point (a long path) are broken anywhere, so no line
// widens the view.
#include <QPlainTextEdit>
#include <QStringList>

namespace zorvelin::ui {

class LogView : public QPlainTextEdit {
  public:
    // The log keeps this many lines; the view drops its oldest lines beyond it as well.
    static constexpr int kMaxLines = 500;

    explicit LogView(QWidget* parent = nullptr);

    // Adds lines at the bottom, dropping the oldest beyond kMaxLines.
    void appendLines(const QStringList& lines);
    // Shows exactly `lines`, replacing what was there.
    void setLines(const QStringList& lines);

    // Whether the view keeps the newest line in sight as lines arrive.
    bool followsBottom() const { return follow_; }
    // Whether the newest line is in sight now.
    bool lastLineInSight() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void scrollToBottom();
    // Scrolls so that block `blockNumber` is at the top, `linesInto` of its lines above.
    void keepAtTop(int blockNumber, int linesInto);
    bool follow_ = true;
    bool bottomQueued_ = false;  // a move to the bottom waits in the event queue
};

}  // namespace zorvelin::ui
