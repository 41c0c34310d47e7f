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
  static constexpr int kColumnCount = 10;
  using Row = std::array<QString, kColumnCount>;

  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Between BeginUpdate and EndUpdate appended rows are only collected; EndUpdate announces them to
  // the views in one insertion, so the list draws once when a scan ends.
  void BeginUpdate();
  void EndUpdate();
  void Clear();
  void Append(Row new_row);

  // The caption (first column) of a row, whether or not it has been announced yet.
  const QString& Caption(int row_index) const { return rows_[static_cast<size_t>(row_index)][0]; }
  const Row& RowTexts(int row_index) const { return rows_[static_cast<size_t>(row_index)]; }
  // Rows held, announced or not.
  int Count() const { return static_cast<int>(rows_.size()); }

 private:
  std::deque<Row> rows_;    // grows without moving the rows already made
  int announced_rows_ = 0;  // rows the views know of; the rest wait for EndUpdate
  int update_depth_ = 0;
};

}  // namespace orvelle::window

#endif
