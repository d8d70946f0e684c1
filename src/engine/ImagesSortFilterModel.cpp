/*
 * Filters and orders the rows of an ImagesModel for display. A row passes the filter when its
 * local source path contains the filter text, ignoring case, and every order compares items
 * through proxy column 0 in lessThan, keyed by m_sortColumn. Each source dataChanged restarts a
 * 100 ms single-shot timer, so a burst of item updates leads to one re-sort. get, sourceRow and
 * bytesForRows take proxy rows and map them to source rows through mapToSource.
 */
#include "ImagesSortFilterModel.h"

#include <algorithm>

#include "ImageSettings.h"
#include "ImagesModel.h"

ImagesSortFilterModel::ImagesSortFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // These three signals cover every change in the number of proxy rows, so the count property
    // stays in step with inserts, removals and resets.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ImagesSortFilterModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ImagesSortFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ImagesSortFilterModel::countChanged);

    m_resortTimer.setSingleShot(true);
    m_resortTimer.setInterval(100);
    // m_sortColumn is checked again at timeout because the order may have been set to NoSort while
    // the timer ran.
    connect(&m_resortTimer, &QTimer::timeout, this, [this] {
        if (m_sortColumn != NoSort)
            sortByColumn();
    });
    // Each change restarts the timer, so the re-sort runs 100 ms after the last change of a burst.
    connect(this, &QAbstractItemModel::dataChanged, this, [this] {
        if (m_sortColumn != NoSort)
            m_resortTimer.start();
    });
}

void ImagesSortFilterModel::setSortColumn(int column)
{
    if (column == m_sortColumn)
        return;
    m_sortColumn = column;
    if (column == NoSort)
        sort(-1, Qt::AscendingOrder);
    else
        sortByColumn();
    emit sortColumnChanged();
}

void ImagesSortFilterModel::sortByColumn()
{
    // Every order sorts on proxy column 0, and Qt ignores sort() for the
    // column it is already sorted on: switching between two orders, or a
    // re-sort, has to invalidate instead.
    if (QSortFilterProxyModel::sortColumn() == 0 && sortOrder() == Qt::AscendingOrder)
        invalidate();
    else
        sort(0, Qt::AscendingOrder);
}

void ImagesSortFilterModel::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    invalidateFilter();
    emit filterTextChanged();
}

ImageSettings *ImagesSortFilterModel::get(int proxyRow) const
{
    // The range check uses the proxy count, so a row hidden by the filter is never reached through
    // a stale proxy row.
    if (proxyRow < 0 || proxyRow >= count())
        return nullptr;
    const auto *images = qobject_cast<const ImagesModel *>(sourceModel());
    if (!images)
        return nullptr;
    // ImagesModel::get returns null for a source row outside its range.
    return images->get(mapToSource(index(proxyRow, 0)).row());
}

int ImagesSortFilterModel::sourceRow(int proxyRow) const
{
    if (proxyRow < 0 || proxyRow >= count())
        return -1;
    return mapToSource(index(proxyRow, 0)).row();
}

qint64 ImagesSortFilterModel::bytesForRows(const QList<int> &proxyRows) const
{
    qint64 sum = 0;
    // Each entry is summed as given, so a row listed twice is counted twice.
    for (int row : proxyRows) {
        if (const ImageSettings *item = get(row))
            sum += item->originalSize();
    }
    return sum;
}

QItemSelection ImagesSortFilterModel::rowSelection(int first, int last) const
{
    // Example: first -3 and last 10 with 5 shown rows give 0..4; with no rows last becomes -1 and
    // the empty selection is returned.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last)
        return {};
    return QItemSelection(index(first, 0), index(last, 0));
}

bool ImagesSortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // An empty filter accepts every row without reading the source model.
    if (m_filterText.isEmpty())
        return true;
    const auto *images = qobject_cast<const ImagesModel *>(sourceModel());
    if (!images)
        return true;
    const ImageSettings *item = images->get(sourceRow);
    if (!item)
        return false;
    // QUrl::toLocalFile gives an empty string for a non-file URL, so such a row fails any
    // non-empty filter.
    return item->source().toLocalFile().contains(m_filterText, Qt::CaseInsensitive);
}

bool ImagesSortFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *images = qobject_cast<const ImagesModel *>(sourceModel());
    if (!images)
        return false;
    const ImageSettings *a = images->get(left.row());
    const ImageSettings *b = images->get(right.row());
    // A missing item never compares as less, so it keeps no defined place.
    if (!a || !b)
        return false;
    // Qt's stable sort keeps the order the rows had before (for example by an
    // earlier column); equal keys fall back to the list model's order instead.
    const bool byListOrder = left.row() < right.row();
    switch (m_sortColumn) {
    case ByName: {
        // Example: "a.png" and "A.png" compare equal here, so the one with the lower source row
        // comes first.
        const int c = QString::compare(a->fileName(), b->fileName(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : byListOrder;
    }
    case BySize:
        return a->originalSize() != b->originalSize() ? a->originalSize() < b->originalSize() : byListOrder;
    case ByStatus:
        return a->status() != b->status() ? a->status() < b->status() : byListOrder;
    default:
        // NoSort and any unknown value keep the source model's order.
        return byListOrder;
    }
}
