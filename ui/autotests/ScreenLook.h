// What a user reads on the main window, judged on the rendered frame: every visible text
// (labels, buttons, input lines, the function keys' drawn labels) with its place, and the
// checks of the screen tour: no raw localisation key or fallback text, the text fits its
// widget and is drawn at a size the themes give (not the toolkit's default that no rule
// reached), it stands out from what is drawn behind it (4.5:1; in a selected row its
// pictures too), every SVG icon shown draws something, and no two widgets overlap unless one
// of them is an overlay (banner, volume pop-up, screen saver).
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgWidget>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"

namespace ui_test {

struct LookFinding {
    std::string check;  // "text", "fit", "size", "contrast", "icon", "overlap" (or the tour's "window")
    std::string widget;  // object name, or class when it has none
    std::string text;
    std::string measured;
};

class ScreenLook {
public:
    static constexpr double kMinContrast = 4.5;
    // The smallest text the themes draw is 18 px; the toolkit's own default is 12.
    static constexpr int kMinTextPx = 16;

    // WCAG 2 relative luminance and contrast ratio.
    // A channel's linear value comes from a table: a screen's every pixel is measured, and the
    // power function per channel was most of the tour's time.
    static double luminance(QRgb c)
    {
        static const std::array<double, 256> linear = [] {
            std::array<double, 256> table{};
            for (int v = 0; v < 256; v++) {
                const double s = v / 255.0;
                table[v] = s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            }
            return table;
        }();
        return 0.2126 * linear[qRed(c)] + 0.7152 * linear[qGreen(c)] + 0.0722 * linear[qBlue(c)];
    }
    static double contrast(QRgb a, QRgb b)
    {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    static std::string nameOf(const QWidget *w)
    {
        const QString name = w->objectName();
        return (name.isEmpty() ? QString(w->metaObject()->className()) : name).toStdString();
    }

    // The text a widget shows ("" for none) and whether the product shortens it on purpose: the
    // function keys elide their labels, the account label elides, list rows scroll theirs.
    static QString shownText(QWidget *w, bool *shortened = nullptr)
    {
        bool cut = false;
        QString text;
        if (auto *key = qobject_cast<FuncButton *>(w)) {
            text = key->shownText();
            cut = true;
        } else if (auto *scroll = qobject_cast<ScrollLabel *>(w)) {
            // Scrolls sideways; its height must still hold the text (see fits()).
            text = scroll->text();
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
                QTextDocument doc;
                doc.setHtml(text);
                text = doc.toPlainText();
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            cut = qobject_cast<CWAccountLabel *>(w) != nullptr;
        } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
            // An empty centred line hides its placeholder while it has the focus.
            const bool placeholder = !((line->alignment() & Qt::AlignHCenter) && line->hasFocus());
            text = !line->text().isEmpty() ? line->displayText() : placeholder ? line->placeholderText() : QString();
        }
        if (shortened)
            *shortened = cut;
        return text.trimmed();
    }

    // The part of w that the window shows: its rectangle cut by every ancestor's, in window
    // coordinates; empty when nothing of it is visible.
    static QRect shownRect(const QWidget *w, const QWidget *window)
    {
        if (!w->isVisibleTo(window))
            return QRect();
        QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        return r & window->rect();
    }

    // Where w draws its text, in its own coordinates: the style's contents rectangle of a
    // button (inside border and padding, beside the check mark), a label's contents, and the
    // text column of a function key (its icon sits in the 52 px on the key's outer side).
    static QRect textArea(QWidget *w)
    {
        if (qobject_cast<FuncButton *>(w)) {
            QRect r = w->rect();
            return w->objectName() == "FuncBtnRight" ? r.adjusted(0, 0, -52, 0) : r.adjusted(51, 0, 0, 0);
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const int m = label->margin();
            return label->contentsRect().adjusted(m, m, -m, -m);
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            QStyle::SubElement element = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox *>(w))
                element = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton *>(w))
                element = QStyle::SE_RadioButtonContents;
            QRect r = w->style()->subElementRect(element, &option, w);
            if (element == QStyle::SE_PushButtonContents && !button->icon().isNull())
                r.adjust(button->iconSize().width() + 4, 0, 0, 0);
            return r.isValid() ? r : w->rect();
        }
        return w->contentsRect();
    }

    // Whether the text fits where it is drawn: one line or wrapped lines against the area's
    // width and height. measured gets "<needed> in <room>".
    static bool fits(QWidget *w, const QString &text, std::string *measured)
    {
        const QRect area = textArea(w);
        const QFontMetrics fm(w->font());
        QSize need;
        auto *label = qobject_cast<QLabel *>(w);
        if (label && !qobject_cast<ScrollLabel *>(w) &&
            (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))) {
            QTextDocument doc;
            doc.setDefaultFont(w->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            if (label->wordWrap())
                doc.setTextWidth(area.width());
            need = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
        } else if (label && label->wordWrap() && (text.contains('\n') || fm.horizontalAdvance(text) > area.width())) {
            need = fm.boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap | label->alignment(), text).size();
            // As for one line, the glyphs must fit: the block's line boxes less the room above
            // the tallest glyph and below the deepest one.
            const QRect ink = fm.tightBoundingRect(text);
            need.rheight() -= std::max(0, fm.ascent() + ink.top()) + std::max(0, fm.descent() - ink.bottom() - 1);
        } else if (!text.contains('\n')) {
            // One line: its glyphs where the alignment puts the line must lie inside the area
            // (a line box a pixel taller than the area clips nothing). A scrolling label draws
            // its line centred and runs a wider one sideways: only its height counts.
            const bool scrolls = qobject_cast<ScrollLabel *>(w) != nullptr;
            const Qt::Alignment align = scrolls ? Qt::AlignCenter : label ? label->alignment() : Qt::AlignCenter;
            const QRect line = QStyle::alignedRect(Qt::LeftToRight, align, QSize(fm.horizontalAdvance(text), fm.height()), area);
            const QRect ink = fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
            *measured = std::to_string(line.width()) + "x" + std::to_string(ink.height()) + " at " +
                        std::to_string(ink.top() - area.top()) + " in " + std::to_string(area.width()) + "x" +
                        std::to_string(area.height());
            return (scrolls || line.width() <= area.width()) && ink.top() >= area.top() && ink.bottom() <= area.bottom();
        } else {
            need = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text).size();
        }
        *measured = std::to_string(need.width()) + "x" + std::to_string(need.height()) + " in " +
                    std::to_string(area.width()) + "x" + std::to_string(area.height());
        return need.width() <= area.width() && need.height() <= area.height();
    }

    // The text's contrast against what is behind it, read from the frame rendered with the
    // widget and without it (the widget at opacity 0). A widget that paints its own background
    // (most of its text area changes) is read against that background, row by row so that
    // gradients count; otherwise each text pixel against the pixel the window shows without
    // the widget. The result is the highest ratio of the text's pixels: the glyphs' cores,
    // where anti-aliasing does not blend the colours. 1 when no pixel of the text shows.
    static double textContrast(QWidget *window, const QImage &frame, QWidget *w)
    {
        QRect area = textArea(w).translated(w->mapTo(window, QPoint(0, 0))) & shownRect(w, window);
        if (area.isEmpty())
            return 0;
        const QImage with = frame.copy(area);
        auto *effect = new QGraphicsOpacityEffect;
        effect->setOpacity(0);
        w->setGraphicsEffect(effect);
        const QImage without = renderArea(window, area);
        w->setGraphicsEffect(nullptr);

        int changed = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y);
        const bool ownBackground = changed * 2 > area.width() * area.height();
        double best = 1;
        for (int y = 0; y < area.height(); ++y) {
            QRgb rowBackground = 0;
            if (ownBackground) {
                std::map<QRgb, int> counts;
                for (int x = 0; x < area.width(); ++x)
                    counts[with.pixel(x, y) & 0xffffff]++;
                rowBackground = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                    return a.second < b.second;
                                })->first;
            }
            for (int x = 0; x < area.width(); ++x) {
                const QRgb shown = with.pixel(x, y);
                const QRgb behind = ownBackground ? rowBackground : without.pixel(x, y);
                best = std::max(best, contrast(shown, behind));
            }
        }
        return best;
    }

    // Widgets whose purpose is to lie over the screen: a finding never names two of them
    // against the screen below.
    static const QWidget *overlayOf(const QWidget *w, const QWidget *window)
    {
        for (const QWidget *p = w; p && p != window; p = p->parentWidget())
            if (qobject_cast<const InfoBanner *>(p) || qobject_cast<const VolumeViewWidget *>(p) ||
                qobject_cast<const ScreenSaver *>(p))
                return p;
        return nullptr;
    }

    // Whether the text of w lies under an opaque widget stacked above it (a later sibling of w
    // or of one of its ancestors: a table, or a widget that fills its background), as the
    // factory test lays its tables over the screen: nothing of that text shows to be judged.
    static bool hiddenBehind(QWidget *w, const QWidget *window)
    {
        QRect text = textArea(w);
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->fontMetrics().boundingRect(label->contentsRect(),
                                                     int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                                                     label->text());
        text = QRect(w->mapTo(window, text.topLeft()), text.size());
        for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
            const QWidget *parent = p->parentWidget();
            if (!parent)
                break;
            const QObjectList &siblings = parent->children();
            for (int i = siblings.indexOf(const_cast<QWidget *>(p)) + 1; i < siblings.size(); ++i) {
                auto *above = qobject_cast<QWidget *>(siblings[i]);
                if (!above || above->isWindow() || !above->isVisibleTo(window))
                    continue;
                if ((qobject_cast<QAbstractScrollArea *>(above) || above->autoFillBackground()) &&
                    shownRect(above, window).contains(text))
                    return true;
            }
        }
        return false;
    }

    // Every finding on the window as it is now.
    static std::vector<LookFinding> check(QWidget *window)
    {
        std::vector<LookFinding> out;
        static const QRegularExpression raw("(^|\\s)loc\\.[A-Za-z]|nullptr|___.*___");
        struct Shown {
            QWidget *widget;
            QRect rect;
        };
        std::vector<Shown> content;
        std::vector<QRect> overlays;
        const QImage frame = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (QWidget *w : window->findChildren<QWidget *>())
            if (overlayOf(w, window) == w && w->isVisibleTo(window))
                overlays.push_back(shownRect(w, window));
        for (QWidget *w : window->findChildren<QWidget *>()) {
            const QRect rect = shownRect(w, window);
            if (rect.width() < 2 || rect.height() < 2)
                continue;
            bool shortened = false;
            const QString text = shownText(w, &shortened);
            if (!text.isEmpty() && hiddenBehind(w, window))
                continue;
            auto *label = qobject_cast<QLabel *>(w);
            const bool picture = label && !label->pixmap(Qt::ReturnByValue).isNull();
            if (!text.isEmpty() || picture)
                content.push_back({w, rect});
            if (text.isEmpty())
                continue;
            const std::string name = nameOf(w);
            if (raw.match(text).hasMatch())
                out.push_back({"text", name, text.toStdString(), "raw key or fallback"});
            std::string measured;
            if (!shortened && !fits(w, text, &measured))
                out.push_back({"fit", name, text.toStdString(), measured});
            if (const int px = QFontInfo(w->font()).pixelSize(); px < kMinTextPx)
                out.push_back({"size", name, text.toStdString(), std::to_string(px) + " px"});
            // A disabled row is greyed on purpose and cannot be selected (an inactive control).
            // Text under a banner is read where the banner leaves it, or not at all.
            const bool covered = !overlayOf(w, window) && std::any_of(overlays.begin(), overlays.end(), [&](const QRect &o) {
                return o.intersects(rect);
            });
            const double ratio = w->isEnabled() && !covered ? textContrast(window, frame, w) : 0;
            if (ratio > 0 && ratio < kMinContrast) {
                char buf[32];
                snprintf(buf, sizeof buf, "%.2f:1", ratio);
                out.push_back({"contrast", name, text.toStdString(), buf});
            }
        }
        // An SVG widget draws its file, or the picture a sheet's rule names; one that draws
        // neither leaves a hole where the icon belongs.
        for (QSvgWidget *svg : window->findChildren<QSvgWidget *>()) {
            if (!svg->isVisibleTo(window))
                continue;
            const QRect rect = shownRect(svg, window);
            const bool drawn = rect.width() >= 2 && rect.height() >= 2 && drawsSomething(window, frame, svg, rect);
            if (!drawn)
                out.push_back({"icon", nameOf(svg), "",
                               "blank " + std::to_string(rect.width()) + "x" + std::to_string(rect.height())});
            else
                content.push_back({svg, rect});
        }
        for (Fields *list : window->findChildren<Fields *>())
            if (list->isVisibleTo(window))
                if (std::string room = roomForARow(list); !room.empty())
                    out.push_back({"fit", nameOf(list), "", room});
        for (size_t i = 0; i < content.size(); ++i)
            for (size_t j = i + 1; j < content.size(); ++j) {
                QWidget *a = content[i].widget;
                QWidget *b = content[j].widget;
                if (a->isAncestorOf(b) || b->isAncestorOf(a))
                    continue;
                const QWidget *overA = overlayOf(a, window);
                const QWidget *overB = overlayOf(b, window);
                if (overA != overB)
                    continue;
                const QRect both = content[i].rect & content[j].rect;
                if (both.width() < 2 || both.height() < 2)
                    continue;
                out.push_back({"overlap", nameOf(a) + " / " + nameOf(b),
                               (shownText(a) + " / " + shownText(b)).toStdString(),
                               std::to_string(both.width()) + "x" + std::to_string(both.height()) + " at " +
                                   std::to_string(both.x()) + "," + std::to_string(both.y())});
            }
        return out;
    }

    // The texts and pictures of a list's row as the window shows it now (the tour selects the
    // row first): each against what is drawn behind it, 4.5:1 as for any text.
    static std::vector<LookFinding> checkRow(QWidget *window, QWidget *row)
    {
        std::vector<LookFinding> out;
        const QImage frame = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QWidget *> parts = row->findChildren<QWidget *>();
        parts.prepend(row);
        for (QWidget *w : parts) {
            const QRect rect = shownRect(w, window);
            if (rect.width() < 2 || rect.height() < 2 || !w->isEnabled())
                continue;
            const QString text = shownText(w);
            auto *label = qobject_cast<QLabel *>(w);
            const bool picture = label && !label->pixmap(Qt::ReturnByValue).isNull();
            if (text.isEmpty() && !picture)
                continue;
            const double ratio = textContrast(window, frame, w);
            if (ratio > 0 && ratio < kMinContrast) {
                char buf[32];
                snprintf(buf, sizeof buf, "%.2f:1", ratio);
                out.push_back({"contrast", nameOf(w), picture ? "(picture)" : text.toStdString(), buf});
            }
        }
        return out;
    }

    // A list that scrolls fills its height: no room is left below its page for the row that
    // follows it (or, on the last page, the row before it). "" when it fills, else what is left.
    static std::string roomForARow(Fields *list)
    {
        if (!list->scrollBar()->isVisible())
            return std::string();
        int first = -1, last = -1;
        for (int i = 0; i < list->count(); ++i)
            if (list->field(i)->isVisible()) {
                first = first < 0 ? i : first;
                last = i;
            }
        if (last < 0)
            return std::string();
        QWidget *lastRow = list->field(last);
        const int bottom = lastRow->mapTo(list, QPoint(0, lastRow->height())).y();
        const int room = list->height() - list->layout()->contentsMargins().bottom() - bottom;
        const int next = last + 1 < list->count() ? last + 1 : first - 1;
        if (next < 0)
            return std::string();
        const int needed = list->field(next)->sizeHint().height();
        if (needed > room)
            return std::string();
        return std::to_string(room) + " px free below row " + std::to_string(last + 1) + ", row " + std::to_string(next + 1) +
               " needs " + std::to_string(needed);
    }

    // Whether the frame shows anything of w in rect: it differs from the frame without w.
    static bool drawsSomething(QWidget *window, const QImage &frame, QWidget *w, const QRect &rect)
    {
        auto *effect = new QGraphicsOpacityEffect;
        effect->setOpacity(0);
        w->setGraphicsEffect(effect);
        const QImage without = renderArea(window, rect);
        w->setGraphicsEffect(nullptr);
        return frame.copy(rect) != without;
    }

private:

    static QImage renderArea(QWidget *window, const QRect &area)
    {
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        window->render(&image, QPoint(), QRegion(area));
        return image;
    }
};

}  // namespace ui_test
