// The read and write tasks of a client connection.
#pragma once

#include <memory>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraFrame.h"
#include "platform/portlib/task.h"

class SIPoraClient;

// Drains the send FIFO onto the socket whenever it is signalled: a queued frame, the close after the echo and
// the stop each signal it, so it sleeps until then.
class SIPoraClientNetWriteTask : public platform::Task {
 public:
  explicit SIPoraClientNetWriteTask(SIPoraClient& client) : client_(client) {}
  ~SIPoraClientNetWriteTask() override { WaitUntilShutDown(); }
  void RequestShutdown() override;

 protected:
  void Run() override;

 private:
  SIPoraClient& client_;
};

// Receives frames and hands each to the listeners; owns the write task of the connection.
class SIPoraClientNetReadTask : public platform::Task {
 public:
  explicit SIPoraClientNetReadTask(SIPoraClient& client) : client_(client) {}
  ~SIPoraClientNetReadTask() override { WaitUntilShutDown(); }

 protected:
  void Run() override;

 private:
  enum class Step { Next, NeedBytes, Stop };
  // Handles the frame at the front of the receive FIFO.
  Step HandleFrame();
  // Queues a response from the client to the sender of the frame just decoded.
  void Answer(int status, int cseq);
  void ParserError(int type);
  // Hands a decoded request or response to the host's listeners (answering SUBSCRIBE and the like).
  void Deliver(int type, ISIPoraClientDataEventListener* data, IExSIPoraClientDataEventListener* dialog);

  SIPoraClient& client_;
  std::unique_ptr<SIPoraClientNetWriteTask> writeTask_;
  // Reused for every frame; the listeners get its objects only for the time of a call.
  SIPoraFrame frame_;
};
