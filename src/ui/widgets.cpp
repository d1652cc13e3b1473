/*
 * Builds and wires the small pieces that screens are made of. The other label makers start from
 * plainLabel, so their text is never read as markup. New widgets come back without a parent, so
 * the caller must place them in a layout or widget that will own them.
 */
#include "ui/widgets.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace zorvelin::ui {

QLabel* sectionTitle(const QString& text) {
    auto* label = plainLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* wrappingLabel(const QString& text) {
    auto* label = plainLabel(text);
    label->setWordWrap(true);
    return label;
}

// Counts letters since the last space and puts a break before each one past the 30th: a 32-letter
// word gets one before its 31st and one before its 32nd letter, 34 characters in the result. Use
// the result for display only, since it may no longer equal the name.
QString breakable(const QString& text) {
    constexpr int kLongWord = 30;
    QString out;
    int run = 0;  // letters since the last space
    for (QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > kLongWord) {
            out += QChar(0x200B);
        }
        out += c;
    }
    return out;
}

void named(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

QWidget* scrollingScreen(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The area itself takes no focus: Tab goes from field to field, never to an invisible stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    return scroll;
}

void fillWith(QWidget* parent, QWidget* child) {
    // The parent must have no layout yet, as a widget takes only one.
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void enterPresses(QWidget* screen, QPushButton* main) {
    main->setDefault(true);
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::Key_Enter),
                                Qt::KeypadModifier | Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), screen);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, screen, [screen, main] {
            // A focused button counts only when it lies inside the screen; otherwise, as from a
            // text field, main is the target. A disabled or hidden target gets no click.
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QPushButton* target =
                focused != nullptr && screen->isAncestorOf(focused) ? focused : main;
            if (target->isEnabled() && target->isVisible())
                target->click();
        });
    }
}

QString userLabel(const fit::User& user) {
    QString id = QString::fromStdString(user.ID);
    if (user.Name.empty())
        return id;
    return QString::fromStdString(user.Name) + " (" + id + ")";
}

}  // namespace zorvelin::ui
