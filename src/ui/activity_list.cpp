#include "ui/activity_list.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "sync/engine.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

namespace {

constexpr int kMargin = 6;   // around the row's content
constexpr int kSpacing = 4;  // between the text lines and between the buttons

QFont boldFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

}  // namespace

QColor statusColor(const std::string& status) {
    if (status == state::StatusFailed)
        return QColor(224, 58, 58, 255);
    if (status == state::StatusUploaded)
        return QColor(18, 185, 129, 255);
    return QColor(224, 138, 0, 255);
}

QString activityDate(const state::Instant& start) {
    if (start.IsZero())
        return QString();
    state::CivilTime t = state::ToCivil(start.Local());
    return QString::asprintf("%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year), t.month,
                             t.day, t.hour, t.minute);
}

// --- Model ------------------------------------------------------------------------------

ActivityListModel::ActivityListModel(App* app, QObject* parent)
    : QAbstractListModel(parent), app_(app) {}

int ActivityListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(app_->activities.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<size_t>(index.row()) >= app_->activities.size()) {
        return {};
    }
    const state::Activity& activity = app_->activities[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(activity.ExternalID);
        case DateRole:
            return activityDate(activity.StartTime);
        case StatusRole:
            return QString::fromStdString(activity.Status);
        case StatusColorRole:
            return statusColor(activity.Status);
        default:
            return {};
    }
}

void ActivityListModel::reload() {
    beginResetModel();
    endResetModel();
}

// --- Delegate ---------------------------------------------------------------------------

ActivityRowDelegate::ActivityRowDelegate(App* app, QObject* parent)
    : QStyledItemDelegate(parent), app_(app) {}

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
    row.nameRect = QRect(area.left(), area.top(), textWidth, boldHeight);
    row.dateRect = QRect(area.left(), row.nameRect.bottom() + 1 + kSpacing, textWidth, plainHeight);
    row.statusRect =
        QRect(area.left(), row.dateRect.bottom() + 1 + kSpacing, textWidth, boldHeight);
    return row;
}

void ActivityRowDelegate::updateActivityRow(const QModelIndex& index, activityRow& row) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<size_t>(index.row()) >= app_->activities.size()) {
        row.filled = false;
        row.name = row.date = row.status = QString();
        return;
    }
    const state::Activity& activity = app_->activities[static_cast<size_t>(index.row())];
    row.filled = true;
    row.name = QString::fromStdString(activity.ExternalID);
    row.date = activityDate(activity.StartTime);
    row.status = QString::fromStdString(activity.Status);
    row.statusColor = statusColor(activity.Status);
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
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
    painter->restore();

    bool pressedHere = pressedIndex_.isValid() && pressedIndex_ == index;
    for (auto [button, rect, text] :
         {std::tuple{Button::View, row.viewRect, QString("View")},
          std::tuple{Button::Reupload, row.reuploadRect, QString("Re-upload")}}) {
        QStyleOptionButton face;
        face.rect = rect;
        face.text = text;
        face.palette = option.palette;
        face.fontMetrics = option.fontMetrics;
        face.direction = option.direction;
        face.state =
            QStyle::State_Enabled |
            (pressedHere && pressedButton_ == button ? QStyle::State_Sunken : QStyle::State_Raised);
        style->drawControl(QStyle::CE_PushButton, &face, painter, option.widget);
    }
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    int boldHeight = QFontMetrics(boldFont(option.font)).height();
    int textHeight = 2 * boldHeight + option.fontMetrics.height() + 2 * kSpacing;
    int height = std::max(textHeight, buttonSize(option, "Re-upload").height());
    return QSize(option.rect.width(), height + 2 * kMargin);
}

bool ActivityRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    activityRow row = createActivityRow(option);
    QPoint at = mouse->position().toPoint();
    Button hit = row.viewRect.contains(at)       ? Button::View
                 : row.reuploadRect.contains(at) ? Button::Reupload
                                                 : Button::None;
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    auto repaint = [&](const QModelIndex& which) {
        if (view != nullptr && which.isValid())
            view->update(which);
    };

    if (type == QEvent::MouseButtonRelease) {
        QModelIndex pressed = pressedIndex_;
        Button pressedButton = pressedButton_;
        pressedIndex_ = QPersistentModelIndex();
        pressedButton_ = Button::None;
        repaint(pressed);
        if (mouse->button() != Qt::LeftButton || hit == Button::None || pressed != index ||
            pressedButton != hit) {
            return hit != Button::None;
        }
        press(hit, index.row());
        return true;
    }
    if (hit == Button::None || mouse->button() != Qt::LeftButton)
        return false;
    pressedIndex_ = index;
    pressedButton_ = hit;
    repaint(index);
    return true;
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

void ActivityRowDelegate::press(Button button, int row) {
    if (row < 0 || static_cast<size_t>(row) >= app_->activities.size())
        return;
    const state::Activity& activity = app_->activities[static_cast<size_t>(row)];
    if (button == Button::View) {
        app_->viewActivity(activity);
    } else if (button == Button::Reupload && app_->engine) {
        app_->engine->UploadOne(activity.ExternalID);
    }
}

}  // namespace zorvelin::ui
