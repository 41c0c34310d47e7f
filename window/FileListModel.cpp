#include "FileListModel.h"

namespace orvelle::window {

namespace {
constexpr const char* Headings[FileListModel::ColumnCount] = {
    "File Name", "Compressed", "Uncompressed", "Attributes", "Host OS",
    "Date",      "Compression", "Version",     "Encrypted",  "CRC"};
}

FileListModel::FileListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

int FileListModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : AnnouncedRows; }

int FileListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= AnnouncedRows) return QVariant();
  return Rows[static_cast<size_t>(Index.row())][static_cast<size_t>(Index.column())];
}

QVariant FileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= ColumnCount)
    return QVariant();
  return QString::fromLatin1(Headings[Section]);
}

void FileListModel::BeginUpdate() { ++UpdateDepth; }

void FileListModel::EndUpdate() {
  if (UpdateDepth > 0) --UpdateDepth;
  if (UpdateDepth > 0 || AnnouncedRows == Count()) return;
  beginInsertRows(QModelIndex(), AnnouncedRows, Count() - 1);
  AnnouncedRows = Count();
  endInsertRows();
}

void FileListModel::Clear() {
  beginResetModel();
  Rows.clear();
  AnnouncedRows = 0;
  endResetModel();
}

void FileListModel::Append(Row NewRow) {
  // Neighbouring rows mostly repeat their sizes, host, method and flags; sharing the text of the row
  // before keeps one copy instead of one per row, which is most of the memory of a large list.
  if (!Rows.empty()) {
    const Row& Previous = Rows.back();
    for (size_t Column = 1; Column < NewRow.size(); ++Column)
      if (NewRow[Column] == Previous[Column]) NewRow[Column] = Previous[Column];
  }
  Rows.push_back(std::move(NewRow));
  if (UpdateDepth > 0) return;
  beginInsertRows(QModelIndex(), Count() - 1, Count() - 1);
  AnnouncedRows = Count();
  endInsertRows();
}

}  // namespace orvelle::window
