/*
 * Keeps the list rows in a deque, but views see only the first announced_rows_ of them. Rows
 * appended while an update is open stay out of sight until EndUpdate reports them in one
 * insertion. Updates nest through a counter, and Clear resets both the rows and the count the
 * views know.
 */
#include "FileListModel.h"

namespace orvelle::window {

namespace {
constexpr const char* kHeadings[FileListModel::kColumnCount] = {
    "File Name", "Compressed", "Uncompressed", "Attributes", "Host OS",
    "Date",      "Compression", "Version",     "Encrypted",  "CRC"};
}

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : announced_rows_; }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // A row that is held but not yet announced answers with an empty value.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= announced_rows_) return QVariant();
  return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
    return QVariant();
  return QString::fromLatin1(kHeadings[section]);
}

void FileListModel::BeginUpdate() { ++update_depth_; }

void FileListModel::EndUpdate() {
  if (update_depth_ > 0) --update_depth_;
  // Only the outermost EndUpdate announces, and only when rows are waiting. An unmatched call at
  // depth zero still announces them. Example: 3 announced and 10 held give one insertion of rows 3
  // to 9.
  if (update_depth_ > 0 || announced_rows_ == Count()) return;
  beginInsertRows(QModelIndex(), announced_rows_, Count() - 1);
  announced_rows_ = Count();
  endInsertRows();
}

void FileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  announced_rows_ = 0;
  endResetModel();
}

void FileListModel::Append(Row new_row) {
  // Neighbouring rows mostly repeat their sizes, host, method and flags; sharing the text of the row
  // before keeps one copy instead of one per row, which is most of the memory of a large list.
  if (!rows_.empty()) {
    const Row& previous = rows_.back();
    // Column 0, the caption, is never compared. Assigning the equal QString makes both rows share
    // one implicitly shared buffer.
    for (size_t column = 1; column < new_row.size(); ++column)
      if (new_row[column] == previous[column]) new_row[column] = previous[column];
  }
  rows_.push_back(std::move(new_row));
  // Inside an update the row waits; otherwise it is announced at once as the new last row.
  if (update_depth_ > 0) return;
  beginInsertRows(QModelIndex(), Count() - 1, Count() - 1);
  announced_rows_ = Count();
  endInsertRows();
}

}  // namespace orvelle::window
