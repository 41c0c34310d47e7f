#include "FileListModel.h"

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
  Rows.push_back(std::move(NewRow));
  if (UpdateDepth > 0) return;
  beginInsertRows(QModelIndex(), Count() - 1, Count() - 1);
  AnnouncedRows = Count();
  endInsertRows();
}
