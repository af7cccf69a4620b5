#pragma once
// Paints the name column: the icon and the name as usual and, for a best guess, the brand's
// sparkles right after the name. A long name is cut short rather than the mark pushed out of the
// cell. On a selected row the mark is drawn white.

#include <QStyledItemDelegate>

#include "ui/common/BestGuessBadge.h"

namespace zarvo {

class NameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NameDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    BestGuessBadge badge_{12, 4, 14};
};

}  // namespace zarvo
