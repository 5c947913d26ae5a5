#include "ipc/src/SIPoraConnection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraNet.h"
#include "platform/base/base.h"

std::string ShortClientName(const char* name) {
  if (!name) return {};
  if (std::strcmp(name, "zvLocalAvailabilityTracker") == 0) return "LocalAvai";
  if (std::strcmp(name, "zvPopup_QuickSearch") == 0) return "popup_QSearch";
  return name;
}

std::string TaskLogName(const char* prefix, const char* name, const char* fallback) {
  if (!name || !*name) return fallback;
  std::string text = prefix + ShortClientName(name);
  if (text.size() > 98) text.resize(98);
  return text;
}

void ConnectionSignal::Set() {
  {
    std::lock_guard guard(lock_);
    if (set_) return;
    set_ = true;
  }
  changed_.notify_one();
}

void ConnectionSignal::Reset() {
  std::lock_guard guard(lock_);
  set_ = false;
}

void ConnectionSignal::Wait() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return set_; });
}

char* SIPoraConnection::EncodeBuffer() {
  // Each sending thread encodes into its own buffer, big enough for any frame, then copies the frame whole.
  // Made on the thread's first send: an array in thread-local storage would be cleared in every thread of the
  // process when it starts, whether or not it ever sends.
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(SIPoraNet::kMaxFrameLength);
  return buffer.get();
}

EnumSIPoraStatus SIPoraConnection::QueueEncoded(const char* frame, int length) {
  if (length < SIPoraNet::kHeaderLength) {
    ZV_WARN("Frame could not be encoded (a text of 255 or more characters, or over %d bytes).",
            SIPoraNet::kMaxFrameLength);
    return SIPORA_INVALID_ARGUMENT;
  }
  if (sendFifo_.Append(frame, length) != length) {
    ZV_WARN("Send buffer full: %s frame of %d bytes dropped.",
            SIPoraNet::TypeName(SIPoraNet::PeekFrameType(frame, length)), length);
    return SIPORA_NETWORK_ERROR;
  }
  // Handing every frame to the write task cost a wake-up of that thread per frame, most of a relayed
  // frame's time in the kernel.
  if (!WriteQueuedNow()) writeSignal_.Set();
  return SIPORA_OK;
}

bool SIPoraConnection::WriteQueuedNow() {
  std::unique_lock writing(writing_, std::try_to_lock);
  // A thread that holds it now writes what this one appended, or leaves it in the FIFO for the write task,
  // which the signal then wakes.
  if (!writing.owns_lock() || !socket_) return false;
  while (sendFifo_.GetLength() >= 1) {
    int written = socket_->WriteNow(sendFifo_.GetData(), sendFifo_.GetLength());
    if (written < 1) return false;
    sendFifo_.Adjust(-written);
  }
  return true;
}

void SIPoraConnection::Drain() {
  std::lock_guard writing(writing_);
  if (!socket_) return;
  while (sendFifo_.GetLength() >= 1) {
    int written = socket_->Write(sendFifo_.GetData(), sendFifo_.GetLength());
    if (written < 1) return;
    sendFifo_.Adjust(-written);
  }
}

void SIPoraConnection::SetSocket(std::unique_ptr<platform::TcpConnection> socket) {
  std::lock_guard writing(writing_);
  socket_ = std::move(socket);
}

void SIPoraConnection::ResetSocket() {
  std::lock_guard writing(writing_);
  socket_.reset();
}

int SIPoraConnection::Receive(int timeoutMs) {
  if (!socket_) return 0;
  int got = socket_->Read(receiveFifo_.GetFreePointer(), receiveFifo_.GetFreeSize(), timeoutMs);
  if (got > 0) receiveFifo_.Adjust(got);
  return got;
}

int SIPoraConnection::ReceiveFrame(uint64_t deadline) {
  for (;;) {
    int type = SIPoraNet::PeekFrameType(receiveFifo_.GetData(), receiveFifo_.GetLength());
    if (type != SIPORA_TYPE_INCOMPLETE) return type;
    uint64_t now = platform::TickCount64();
    if (now >= deadline) return type;
    int wait = deadline == kNoDeadline ? platform::kInfinite
                                       : static_cast<int>(std::min<uint64_t>(deadline - now, 1u << 30));
    if (Receive(wait) < 1) {
      return SIPoraNet::PeekFrameType(receiveFifo_.GetData(), receiveFifo_.GetLength());
    }
  }
}

void SIPoraConnection::CloseSocket() {
  if (socket_) socket_->Close();
}
