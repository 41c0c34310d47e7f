// The rows of the file list: a caption and nine further texts per archived file, in the order the
// opening walk reported them. A plain table of texts, so that 100,000 rows cost one insertion and one
// redraw instead of 100,000 item objects.
#ifndef ORVELLE_FILELISTMODEL_H
#define ORVELLE_FILELISTMODEL_H

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <deque>

namespace orvelle::window {

class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int ColumnCount = 10;
  using Row = std::array<QString, ColumnCount>;

  explicit FileListModel(QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

  // Between BeginUpdate and EndUpdate appended rows are only collected; EndUpdate announces them to
  // the views in one insertion, so the list draws once when a scan ends.
  void BeginUpdate();
  void EndUpdate();
  void Clear();
  void Append(Row NewRow);

  // The caption (first column) of a row, whether or not it has been announced yet.
  const QString& Caption(int RowIndex) const { return Rows[static_cast<size_t>(RowIndex)][0]; }
  const Row& RowTexts(int RowIndex) const { return Rows[static_cast<size_t>(RowIndex)]; }
  // Rows held, announced or not.
  int Count() const { return static_cast<int>(Rows.size()); }

 private:
  std::deque<Row> Rows;  // grows without moving the rows already made
  int AnnouncedRows = 0;  // rows the views know of; the rest wait for EndUpdate
  int UpdateDepth = 0;
};

}  // namespace orvelle::window

#endif
