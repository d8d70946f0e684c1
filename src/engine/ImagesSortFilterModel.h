#pragma once

#include <QItemSelection>
#include <QSortFilterProxyModel>
#include <QTimer>

class ImageSettings;

// What QML shows of the image list: rows ordered by name, size or status and
// filtered by a text contained in the source path. sourceRow maps a shown row
// back to the list model.
class ImagesSortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int sortColumn READ sortColumn WRITE setSortColumn NOTIFY sortColumnChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)

public:
    enum SortColumn { NoSort = 0, ByName = 1, BySize = 2, ByStatus = 3 };
    Q_ENUM(SortColumn)

    explicit ImagesSortFilterModel(QObject *parent = nullptr);

    int sortColumn() const { return m_sortColumn; }
    void setSortColumn(int column);
    int count() const { return rowCount(); }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);

    // Null, or -1, for a row outside 0..count-1.
    Q_INVOKABLE ImageSettings *get(int proxyRow) const;
    Q_INVOKABLE int sourceRow(int proxyRow) const;
    // Sum of the source sizes of the rows; invalid rows add nothing.
    Q_INVOKABLE qint64 bytesForRows(const QList<int> &proxyRows) const;
    // One selection range over the shown rows first..last (clamped; empty when
    // nothing is left), so a view selects a long range in one step.
    Q_INVOKABLE QItemSelection rowSelection(int first, int last) const;

signals:
    void sortColumnChanged();
    void countChanged();
    void filterTextChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Sorts by the current order, also when the proxy is already sorted.
    void sortByColumn();

    int m_sortColumn = NoSort;
    QString m_filterText;
    // Batches bursts of data changes into one re-sort.
    QTimer m_resortTimer;
};
