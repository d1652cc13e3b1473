#include "ui/activity_list.hpp"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

#include "sync/engine.hpp"
#include "ui/plain_text.hpp"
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
    if (font.pointSizeF() > 0)
        small.setPointSizeF(font.pointSizeF() * 0.9);
    else
        small.setPixelSize(std::max(8, font.pixelSize() * 9 / 10));
    return small;
}

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

const state::Activity* activityAt(const RideList& rides, int row) {
    if (row < 0 || static_cast<size_t>(row) >= rides.size())
        return nullptr;
    return &rides.at(static_cast<size_t>(row));
}

// `text` laid out in `width` over at most two lines, the second elided when more remains.
QStringList twoLines(const QFont& font, const QString& text, int width) {
    QString flat = text;
    flat.replace('\n', ' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return lines;
    }
    first.setLineWidth(width);
    lines << flat.mid(first.textStart(), first.textLength()).trimmed();
    layout.endLayout();
    const QString rest = flat.mid(first.textStart() + first.textLength()).trimmed();
    if (!rest.isEmpty())
        lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    return lines;
}

}  // namespace

QColor statusColor(const std::string& status) {
    if (status == state::StatusFailed)
        return QColor(224, 58, 58, 255);
    if (status == state::StatusUploaded)
        return QColor(18, 185, 129, 255);
    return QColor(224, 138, 0, 255);
}

QColor detailColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    auto mix = [](int t, int b) { return (t * 3 + b * 2) / 5; };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                  mix(text.blue(), base.blue()));
}

QString activityDate(const state::Instant& start) {
    if (start.IsZero())
        return QString();
    state::CivilTime t = state::ToCivil(start.Local());
    return QString::asprintf("%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year), t.month,
                             t.day, t.hour, t.minute);
}

// --- Model ------------------------------------------------------------------------------

ActivityListModel::ActivityListModel(const RideList& rides, QObject* parent)
    : QAbstractListModel(parent), rides_(rides) {
    connect(&rides_, &RideList::aboutToReset, this, [this] { beginResetModel(); });
    connect(&rides_, &RideList::wasReset, this, [this] { endResetModel(); });
    connect(&rides_, &RideList::rowsChanged, this, &ActivityListModel::rowsChanged);
    // The engine's status changes what every row's second line says.
    connect(&rides_, &RideList::statusChanged, this, [this] {
        if (rowCount() > 0)
            rowsChanged(0, rowCount() - 1);
    });
}

void ActivityListModel::rowsChanged(int first, int last) {
    // Named roles, none of them the size hint: every row has the same height, and a change
    // without roles would make the view lay out all rows again.
    emit dataChanged(
        index(first, 0), index(last, 0),
        {StatusRole, StatusColorRole, DetailRole, RideStateRole, Qt::AccessibleTextRole,
         ReuploadEnabledRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

int ActivityListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(rides_.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
    const state::Activity* activity = index.isValid() ? activityAt(rides_, index.row()) : nullptr;
    if (activity == nullptr)
        return {};
    const state::Instant& watermark = rides_.watermark();
    const sync::EngineStatus& engine = rides_.engine();
    switch (role) {
        case Qt::DisplayRole:
        case ExternalIDRole:
            return QString::fromStdString(activity->ExternalID);
        case DateRole:
            return activityDate(activity->StartTime);
        case StatusRole:
            return QString::fromStdString(activity->Status);
        case StatusColorRole:
            return statusColor(activity->Status);
        case RideStateRole:
            return static_cast<int>(rideState(*activity, watermark, engine));
        case Qt::AccessibleTextRole:
            return QString::fromStdString(activity->ExternalID) + ", " +
                   activityDate(activity->StartTime) + ", " +
                   QString::fromStdString(activity->Status);
        case Qt::AccessibleDescriptionRole: {
            QString detail = rideDetail(*activity, rideState(*activity, watermark, engine), engine);
            return (detail.isEmpty() ? QString() : detail + ". ") +
                   "Tab moves between View and Re-upload; Space presses.";
        }
        case DetailRole:
        case Qt::ToolTipRole: {
            RideState state = rideState(*activity, watermark, engine);
            QString detail = rideDetail(*activity, state, engine);
            if (detail.isEmpty())
                return {};
            // The detail may hold the service's answer: the tooltip shows it as it is.
            return role == Qt::ToolTipRole ? plainToolTip(detail) : detail;
        }
        case ReuploadEnabledRole:
            return rides_.reuploadEnabled(activity->ExternalID);
        default:
            return {};
    }
}

// --- Delegate ---------------------------------------------------------------------------

ActivityRowDelegate::ActivityRowDelegate(const RideList& rides, QObject* parent)
    : QStyledItemDelegate(parent), rides_(rides) {}

QSize ActivityRowDelegate::buttonSize(const QStyleOptionViewItem& option,
                                      const QString& text) const {
    QStyleOptionButton button;
    button.fontMetrics = option.fontMetrics;
    button.text = text;
    QSize textSize = option.fontMetrics.size(Qt::TextShowMnemonic, text);
    return styleOf(option)->sizeFromContents(QStyle::CT_PushButton, &button, textSize,
                                             option.widget);
}

activityRow ActivityRowDelegate::createActivityRow(const QStyleOptionViewItem& option) const {
    activityRow row;
    QRect area = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    QSize reuploadSize = buttonSize(option, "Re-upload");
    QSize viewSize = buttonSize(option, "View");
    int buttonTop = area.top() + (area.height() - reuploadSize.height()) / 2;
    row.reuploadRect = QRect(area.right() + 1 - reuploadSize.width(), buttonTop,
                             reuploadSize.width(), reuploadSize.height());
    row.viewRect = QRect(row.reuploadRect.left() - kSpacing - viewSize.width(), buttonTop,
                         viewSize.width(), reuploadSize.height());

    int textWidth = std::max(0, row.viewRect.left() - kSpacing - area.left());
    int boldHeight = QFontMetrics(boldFont(option.font)).height();
    int plainHeight = option.fontMetrics.height();
    int detailHeight = QFontMetrics(detailFont(option.font)).height();
    row.nameRect = QRect(area.left(), area.top(), textWidth, boldHeight);
    row.dateRect = QRect(area.left(), row.nameRect.bottom() + 1 + kSpacing, textWidth, plainHeight);
    row.statusRect =
        QRect(area.left(), row.dateRect.bottom() + 1 + kSpacing, textWidth, boldHeight);
    row.detailRect =
        QRect(area.left(), row.statusRect.bottom() + 1 + kSpacing, textWidth, 2 * detailHeight);
    return row;
}

void ActivityRowDelegate::updateActivityRow(const QModelIndex& index, activityRow& row) const {
    const state::Activity* activity = index.isValid() ? activityAt(rides_, index.row()) : nullptr;
    if (activity == nullptr) {
        row.filled = false;
        row.name = row.date = row.status = row.detail = QString();
        return;
    }
    row.filled = true;
    row.name = QString::fromStdString(activity->ExternalID);
    row.date = activityDate(activity->StartTime);
    row.status = QString::fromStdString(activity->Status);
    row.statusColor = statusColor(activity->Status);
    row.detail = rideDetail(*activity, rideState(*activity, rides_.watermark(), rides_.engine()),
                            rides_.engine());
    row.reuploadEnabled = rides_.reuploadEnabled(activity->ExternalID);
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    // The row's own buttons show the keyboard focus; the row draws none of its own.
    background.state &= ~QStyle::State_HasFocus;
    QStyle* style = styleOf(option);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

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
    if (!row.detail.isEmpty()) {
        QFont small = detailFont(option.font);
        painter->setFont(small);
        painter->setPen(detailColor(option.palette));
        // Two lines, the second elided: the whole text is the row's tooltip and shows on a
        // click on the row.
        const int lineHeight = QFontMetrics(small).height();
        QRect line = row.detailRect;
        line.setHeight(lineHeight);
        for (const QString& text : twoLines(small, row.detail, row.detailRect.width())) {
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
            line.translate(0, lineHeight);
        }
    }
    painter->restore();
    paintButtons(painter, option, index, row);
}

void ActivityRowDelegate::paintButtons(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index, const activityRow& row) const {
    QStyle* style = styleOf(option);

    auto* view = dynamic_cast<const ActivityListView*>(option.widget);
    const bool current = view != nullptr && view->hasFocus() && view->currentIndex() == index;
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
    int textHeight = 2 * boldHeight + option.fontMetrics.height() + 2 * detailHeight + 3 * kSpacing;
    int height = std::max(textHeight, buttonSize(option, "Re-upload").height());
    return QSize(option.rect.width(), height + 2 * kMargin);
}

QRect ActivityRowDelegate::buttonRect(QAbstractItemView* view, const QModelIndex& index,
                                      Button button) const {
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = view;
    option.rect = view->visualRect(index);
    activityRow row = createActivityRow(option);
    return button == Button::View ? row.viewRect : row.reuploadRect;
}

ActivityRowDelegate::Button ActivityRowDelegate::buttonAt(QAbstractItemView* view,
                                                          const QModelIndex& index,
                                                          const QPoint& at) const {
    if (!index.isValid())
        return Button::None;
    if (buttonRect(view, index, Button::View).contains(at))
        return Button::View;
    if (buttonRect(view, index, Button::Reupload).contains(at))
        return Button::Reupload;
    return Button::None;
}

// --- View -------------------------------------------------------------------------------

ActivityListView::ActivityListView(QWidget* parent) : QListView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row has the same height, so the view need not measure each one.
    setUniformItemSizes(true);
}

ActivityRowDelegate* ActivityListView::rowDelegate() const {
    return static_cast<ActivityRowDelegate*>(itemDelegate());
}

std::string ActivityListView::rideAt(const QModelIndex& index) const {
    return index.data(ActivityListModel::ExternalIDRole).toString().toStdString();
}

void ActivityListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        currentID_ = currentIndex().isValid() ? rideAt(currentIndex()) : std::string();
        scrollBeforeReset_ = verticalScrollBar()->value();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (!currentID_.empty()) {
            const QModelIndexList found =
                this->model()->match(this->model()->index(0, 0), ActivityListModel::ExternalIDRole,
                                     QString::fromStdString(currentID_), 1, Qt::MatchExactly);
            // Setting the current row must not move the list the rider is looking at.
            const bool scrolls = hasAutoScroll();
            setAutoScroll(false);
            if (!found.isEmpty())
                selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
            setAutoScroll(scrolls);
        }
        verticalScrollBar()->setValue(scrollBeforeReset_);
    });
}

void ActivityListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Every row has the same height, and a ride changed in place keeps it: repainting the rows
    // is enough. QListView's own handler would lay out all rows again, thousands of them.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

ActivityListView::Button ActivityListView::focusedButton() const {
    return hasFocus() ? focused_ : Button::None;
}

bool ActivityListView::isPressed(int row, Button button) const {
    return pressedButton_ != Button::None && pressedRow_ == row && pressedButton_ == button;
}

void ActivityListView::ensureCurrent() {
    if (!currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0) {
        // The first row in sight, so the focus does not jump the list to its top.
        QModelIndex first = indexAt(QPoint(1, 1));
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        setCurrentIndex(first.isValid() ? first : model()->index(0, 0));
        setAutoScroll(scrolls);
    }
}

void ActivityListView::updateCurrent() {
    if (currentIndex().isValid())
        update(currentIndex());
    describeFocus();
}

void ActivityListView::activate(Button button, const std::string& externalID) {
    if (onButton && button != Button::None)
        onButton(button, externalID);
}

void ActivityListView::describeFocus() {
    QString focus;
    if (hasFocus() && currentIndex().isValid() && focused_ != Button::None) {
        focus = (focused_ == Button::View ? QString("View ") : QString("Re-upload ")) +
                QString::fromStdString(rideAt(currentIndex()));
    }
    if (accessibleDescription() == focus)
        return;
    setAccessibleDescription(focus);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void ActivityListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    ensureCurrent();
    if (event->reason() == Qt::TabFocusReason)
        focused_ = Button::View;
    else if (event->reason() == Qt::BacktabFocusReason)
        focused_ = Button::Reupload;
    updateCurrent();
}

void ActivityListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    updateCurrent();
}

// Tab and Shift+Tab step between the two buttons of the current row before they leave the
// list, so each is reachable without the mouse.
bool ActivityListView::focusNextPrevChild(bool next) {
    if (hasFocus() && currentIndex().isValid()) {
        if (next && focused_ == Button::View) {
            focused_ = Button::Reupload;
            updateCurrent();
            return true;
        }
        if (!next && focused_ == Button::Reupload) {
            focused_ = Button::View;
            updateCurrent();
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void ActivityListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (currentIndex().isValid() && focused_ != Button::None) {
                activate(focused_, rideAt(currentIndex()));
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void ActivityListView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const Button hit = rowDelegate()->buttonAt(this, index, at);
    if (event->button() != Qt::LeftButton || hit == Button::None) {
        QListView::mousePressEvent(event);
        return;
    }
    pressedRow_ = index.row();
    pressedID_ = rideAt(index);
    pressedButton_ = hit;
    focused_ = hit;  // the keyboard goes on from the button clicked
    setCurrentIndex(index);
    update(index);
    event->accept();
}

void ActivityListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a press like the first.
    mousePressEvent(event);
}

void ActivityListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedButton_ == Button::None || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        // A click on a row's text shows its whole reason (after the release, which would
        // hide a tooltip shown before it).
        const QModelIndex index = indexAt(event->position().toPoint());
        const QString whole = index.data(Qt::ToolTipRole).toString();
        if (event->button() == Qt::LeftButton && !whole.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), whole, viewport(),
                               visualRect(index));
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const Button hit = rowDelegate()->buttonAt(this, index, at);
    const Button pressed = pressedButton_;
    const std::string id = pressedID_;
    const bool sameButton = hit == pressed && index.row() == pressedRow_;
    pressedRow_ = -1;
    pressedButton_ = Button::None;
    pressedID_.clear();
    viewport()->update();
    event->accept();
    // The ride that was pressed, even if the list was rebuilt under the pointer meanwhile.
    if (sameButton)
        activate(pressed, id);
}

}  // namespace zorvelin::ui
