/*
 * Draws a ride as text lines with two push buttons beside them, and tells where those buttons sit.
 * createActivityRow derives the rectangles from the style option alone, and updateActivityRow
 * fills in texts and colours from the RideList. Painting uses both, while buttonRect and buttonAt
 * redo just the geometry, so clicks match the picture as long as both start from the same
 * rectangle, font and style. sizeHint adds up the same lines and gaps and has to change together
 * with the layout. Nothing is remembered per row: focus and pressed buttons are asked of the
 * ActivityListView while painting.
 */
#include "ui/activity_delegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <algorithm>

#include "sync/engine.hpp"
#include "ui/activity_list.hpp"  // the view says which row button is focused or held
#include "ui/activity_model.hpp"
#include "ui/ride_list.hpp"
#include "ui/ride_state.hpp"
#include "ui/theme.hpp"

namespace zorvelin::ui {

namespace {

constexpr int kMargin = 6;   // around the row's content
constexpr int kSpacing = 4;  // between the text lines and between the buttons

QFont boldFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// The line under the status: a little smaller than the rest.
QFont detailFont(const QFont& font) {
    QFont small = font;
    // A font sized in pixels reports a point size of -1, hence the second branch. 10 points become
    // 9; 14 pixels become 126 / 10 = 12, and the result never drops below 8 pixels.
    if (font.pointSizeF() > 0)
        small.setPointSizeF(font.pointSizeF() * 0.9);
    else
        small.setPixelSize(std::max(8, font.pixelSize() * 9 / 10));
    return small;
}

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

// `text` laid out in `width` over at most two lines, the second elided when more remains.
QStringList twoLines(const QFont& font, const QString& text, int width) {
    QString flat = text;
    // Line breaks become spaces, so that the width alone decides where a line ends. The
    // replacement is one for one, which keeps character positions unchanged.
    flat.replace('\n', ' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    // A word longer than the line, such as a file path, is broken inside instead of running past
    // the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return lines;
    }
    // The line has no extent until its width is set, so textStart() and textLength() may be read
    // only after this.
    first.setLineWidth(width);
    lines << flat.mid(first.textStart(), first.textLength()).trimmed();
    layout.endLayout();
    // Everything past the first line is squeezed into one. Text that would wrap to four lines
    // gives its first line, then the rest cut off with an ellipsis.
    const QString rest = flat.mid(first.textStart() + first.textLength()).trimmed();
    if (!rest.isEmpty())
        lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    return lines;
}

}  // namespace

QColor detailColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Three parts text to two parts background, per channel. Black text on white gives (0 * 3 +
    // 255 * 2) / 5 = 102; white on black gives 153.
    auto mix = [](int t, int b) { return (t * 3 + b * 2) / 5; };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                  mix(text.blue(), base.blue()));
}

ActivityRowDelegate::ActivityRowDelegate(const RideList& rides, QObject* parent)
    : QStyledItemDelegate(parent), rides_(rides) {}

QSize ActivityRowDelegate::buttonSize(const QStyleOptionViewItem& option,
                                      const QString& text) const {
    QStyleOptionButton button;
    button.fontMetrics = option.fontMetrics;
    button.text = text;
    QSize textSize = option.fontMetrics.size(Qt::TextShowMnemonic, text);
    // The style adds its own padding and minimum size around the text, so the painted button is as
    // large as that style wants a push button to be.
    return styleOf(option)->sizeFromContents(QStyle::CT_PushButton, &button, textSize,
                                             option.widget);
}

activityRow ActivityRowDelegate::createActivityRow(const QStyleOptionViewItem& option) const {
    activityRow row;
    QRect area = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    QSize reuploadSize = buttonSize(option, "Re-upload");
    QSize viewSize = buttonSize(option, "View");
    int buttonTop = area.top() + (area.height() - reuploadSize.height()) / 2;
    // right() is the last pixel inside the rectangle, so 1 is added to get the edge. In a row 400
    // wide starting at 0, the content ends at pixel 393, and a button 80 wide starts at 394 - 80 =
    // 314.
    row.reuploadRect = QRect(area.right() + 1 - reuploadSize.width(), buttonTop,
                             reuploadSize.width(), reuploadSize.height());
    // "View" takes the height of "Re-upload" so that the two line up. Continuing the example, a
    // width of 60 puts it at 314 - 4 - 60 = 250, which leaves 250 - 4 - 6 = 240 for the text.
    row.viewRect = QRect(row.reuploadRect.left() - kSpacing - viewSize.width(), buttonTop,
                         viewSize.width(), reuploadSize.height());

    // In a very narrow row the buttons would leave a negative width, so it stops at zero.
    int textWidth = std::max(0, row.viewRect.left() - kSpacing - area.left());
    int boldHeight = QFontMetrics(boldFont(option.font)).height();
    int plainHeight = option.fontMetrics.height();
    int detailHeight = QFontMetrics(detailFont(option.font)).height();
    row.nameRect = QRect(area.left(), area.top(), textWidth, boldHeight);
    row.dateRect = QRect(area.left(), row.nameRect.bottom() + 1 + kSpacing, textWidth, plainHeight);
    row.statusRect =
        QRect(area.left(), row.dateRect.bottom() + 1 + kSpacing, textWidth, boldHeight);
    // With bold and plain lines of 16 pixels, small ones of 14 and a content top of 6, the lines
    // start at 6, 26, 46 and 66. A button 24 high, centred in the 88 pixels of content, ends at
    // 61, so the detail lines start below it and get the full width.
    row.detailRect =
        QRect(area.left(), row.statusRect.bottom() + 1 + kSpacing, textWidth, 2 * detailHeight);
    // Lines below the buttons have the row's whole width.
    if (row.detailRect.top() > row.reuploadRect.bottom())
        row.detailRect.setWidth(area.width());
    return row;
}

void ActivityRowDelegate::updateActivityRow(const QModelIndex& index, activityRow& row) const {
    // An invalid index and a row unknown to the RideList end the same way: `filled` is false and
    // paint() stops after the background.
    const state::Activity* activity = index.isValid() ? rides_.rowAt(index.row()) : nullptr;
    if (activity == nullptr) {
        row.filled = false;
        row.name = row.date = row.status = row.detail = QString();
        return;
    }
    row.filled = true;
    row.name = QString::fromStdString(activity->ExternalID);
    row.date = activityDate(activity->StartTime);
    row.summary = rideSummaryText(rides_, index.row());
    row.status = QString::fromStdString(activity->Status);
    row.statusColor = statusColor(activity->Status);
    // The reason depends on the watermark and the engine as well as on the ride, so it is worked
    // out at each paint and not kept.
    row.detail = rideDetail(*activity, rideState(*activity, rides_.watermark(), rides_.engine()),
                            rides_.engine());
    row.reuploadEnabled = rides_.reuploadEnabled(activity->ExternalID);
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // A copy, because the text and focus flag are changed for the background only; the later steps
    // still read the untouched option.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    // The keyboard focus shows on the row while the row itself has it (a frame of its own in
    // the accent colour, as the buttons'), else on its buttons.
    background.state &= ~QStyle::State_HasFocus;
    QStyle* style = styleOf(option);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
    // Null when the delegate paints for some other widget; the row is then drawn without a focus
    // frame.
    auto* list = dynamic_cast<const ActivityListView*>(option.widget);
    if (list != nullptr && list->rowFocused() && list->currentIndex() == index) {
        painter->save();
        painter->setPen(QPen(AccentColor(), 2));
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 pixel to each side of its line, so the frame is drawn 1 pixel
        // inside to stay within the row.
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }

    activityRow row = createActivityRow(option);
    updateActivityRow(index, row);
    if (!row.filled)
        return;

    painter->save();
    QFont bold = boldFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(bold);
    painter->drawText(
        row.nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(bold).elidedText(row.name, Qt::ElideRight, row.nameRect.width()));
    painter->setFont(option.font);
    painter->drawText(row.dateRect, Qt::AlignLeft | Qt::AlignVCenter, row.date);
    painter->setFont(bold);
    painter->setPen(row.statusColor);
    painter->drawText(row.statusRect, Qt::AlignLeft | Qt::AlignVCenter, row.status);
    QFont small = detailFont(option.font);
    const QFontMetrics smallMetrics(small);
    const int lineHeight = smallMetrics.height();
    // `line` is a cursor over the two small lines. It moves down one line height after each text,
    // so the detail starts on the first line when there is no summary.
    QRect line = row.detailRect;
    line.setHeight(lineHeight);
    if (!row.summary.isEmpty()) {
        // What the ride was takes the first of the two lines under the status.
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(row.summary, Qt::ElideRight, line.width()));
        line.translate(0, lineHeight);
    }
    if (!row.detail.isEmpty()) {
        painter->setFont(small);
        painter->setPen(detailColor(option.palette));
        // Up to two lines (one under a summary), the last elided: the whole text is the row's
        // tooltip and shows on a click on the row.
        QStringList lines = twoLines(small, row.detail, row.detailRect.width());
        // Under a summary only one line is left. Two wrapped lines are joined again and cut to a
        // single one; a detail that already fits on one line stays as it is.
        if (!row.summary.isEmpty() && lines.size() > 1) {
            lines = {smallMetrics.elidedText(lines.join(' '), Qt::ElideRight, line.width())};
        }
        for (const QString& text : lines) {
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
            line.translate(0, lineHeight);
        }
    }
    painter->restore();
    // Runs after restore(), so the buttons do not inherit the pen and font used for the texts.
    paintButtons(painter, option, index, row);
}

void ActivityRowDelegate::paintButtons(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index, const activityRow& row) const {
    QStyle* style = styleOf(option);

    auto* view = dynamic_cast<const ActivityListView*>(option.widget);
    // The view must hold the keyboard focus and this must be its current row; only then can one of
    // the two buttons show a focus frame.
    const bool current = view != nullptr && view->hasFocus() && view->currentIndex() == index;
    // "View" is always enabled, while "Re-upload" follows the ride.
    for (auto [button, rect, text, enabled] :
         {std::tuple{Button::View, row.viewRect, QString("View"), true},
          std::tuple{Button::Reupload, row.reuploadRect, QString("Re-upload"),
                     row.reuploadEnabled}}) {
        QStyleOptionButton face;
        face.rect = rect;
        face.text = text;
        face.palette = option.palette;
        face.fontMetrics = option.fontMetrics;
        face.direction = option.direction;
        const bool pressed = view != nullptr && view->isPressed(index.row(), button);
        face.state = (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        // Disabling takes two steps: the state flag is left out, and the palette copied from the
        // row is switched to its disabled colours.
        if (enabled)
            face.state |= QStyle::State_Enabled;
        else
            face.palette.setCurrentColorGroup(QPalette::Disabled);
        const bool focused = current && view->focusedButton() == button;
        if (focused)
            face.state |= QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_PushButton, &face, painter, option.widget);
        if (focused) {
            // A frame of its own in the accent colour: a style's focus frame on a painted
            // button is faint or missing.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(AccentColor(), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 3, 3);
            painter->restore();
        }
    }
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    int boldHeight = QFontMetrics(boldFont(option.font)).height();
    int detailHeight = QFontMetrics(detailFont(option.font)).height();
    // The two bold lines are name and status. With the heights used in the layout example this is
    // 32 + 16 + 28 + 12 = 88, and the margins make the row 100 high.
    int textHeight = 2 * boldHeight + option.fontMetrics.height() + 2 * detailHeight + 3 * kSpacing;
    // The buttons set the height when the style makes them taller than all the text.
    int height = std::max(textHeight, buttonSize(option, "Re-upload").height());
    return QSize(option.rect.width(), height + 2 * kMargin);
}

QRect ActivityRowDelegate::buttonRect(QAbstractItemView* view, const QModelIndex& index,
                                      Button button) const {
    QStyleOptionViewItem option;
    // This fills in the palette, direction and state but no font, so the font and its metrics are
    // set by hand. They must equal what the view passes to paint(), or the rectangles drift away
    // from the drawn buttons.
    option.initFrom(view->viewport());
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = view;
    option.rect = view->visualRect(index);
    activityRow row = createActivityRow(option);
    // Any value other than View, None included, yields the "Re-upload" rectangle.
    return button == Button::View ? row.viewRect : row.reuploadRect;
}

ActivityRowDelegate::Button ActivityRowDelegate::buttonAt(QAbstractItemView* view,
                                                          const QModelIndex& index,
                                                          const QPoint& at) const {
    // The gap between the buttons and the text area also end as None. A disabled "Re-upload" is
    // still reported, since only geometry is looked at here.
    if (!index.isValid())
        return Button::None;
    if (buttonRect(view, index, Button::View).contains(at))
        return Button::View;
    if (buttonRect(view, index, Button::Reupload).contains(at))
        return Button::Reupload;
    return Button::None;
}

}  // namespace zorvelin::ui
