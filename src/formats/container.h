// TXQStream, the tagged container format of the system, with
// its group and item classes.
#pragma once

#include "formats/container_model.h"

namespace XCore {

class TXQGroupObject : public TXRGroupObject {
public:
  bool ReadPayload(TXRStream& s) override;
  bool WriteObject(TXRStream& s, TStream* payload) override;
};

class TXQHeaderObject : public TXRHeaderObject {
public:
  bool ReadTable(TXRStream& s) override;
  bool WriteObject(TXRStream& s) override;
};

class TXQStream : public TXRStream {
  X_CLASS(TXQStream, TXRStream)
  TXQStream();
  ~TXQStream() override;

  bool ReadDirectory(bool raise = false, IXWorker* worker = nullptr) override;
  bool AddGroup(uint32_t groupID, const std::string& name, IXWorker* worker, TStream* payload,
                bool raise = false) override;
  bool BeginItem(uint32_t groupID, uint32_t itemKind, IXWorker* worker, uint16_t entryCount,
                 bool raise = false) override;
  bool WriteEntry(int32_t kind, const void* buffer, int64_t count, IXWorker* worker, bool raise = false) override;
  bool WriteEntry(int32_t kind, TStream& source, IXWorker* worker, bool raise = false) override;
  bool EndItem(IXWorker* worker, bool raise = false) override;
  bool ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, void* buffer, int64_t bufSize, int64_t& read,
                 bool raise = false) override;
  bool ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, TStream& dest, bool raise = false) override;
  bool OpenStream(uint8_t mode, TStream* stream, bool raise = false, IXWorker* worker = nullptr,
                  int64_t baseOffset = 0) override;
  bool OpenFile(uint8_t mode, const std::string& fileName, bool raise = false, IXWorker* worker = nullptr,
                int64_t baseOffset = 0) override;
  bool OpenStreamAppend(uint8_t mode, TStream* stream, bool raise = false, IXWorker* worker = nullptr,
                        int64_t baseOffset = 0) override;
  bool OpenFileAppend(uint8_t mode, const std::string& fileName, bool raise = false, IXWorker* worker = nullptr,
                      int64_t baseOffset = 0) override;
  bool CopyTo(TStream& dest, IXWorker* worker, bool raise = false) override;

  using TXRStream::WriteEntry;
  using TXRStream::ReadEntry;

  // Writes a link record at pos (relative to BaseOffset) pointing at next, and an end record.
  void WriteLink(int64_t pos, int64_t next);
  void WriteEnd(int64_t pos);
  bool WriteHeader(bool raise);
  bool ReadHeader(bool raise);

private:
  bool OpenCommon(uint8_t mode, TStream* stream, bool append, bool raise, IXWorker* worker, int64_t baseOffset);
  std::unique_ptr<TStream> OpenFileStream(uint8_t mode, const std::string& fileName, int64_t baseOffset, bool raise,
                                          bool& ok);
};

}  // namespace XCore
