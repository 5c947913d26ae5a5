/*
 * Two tasks serve one logged-in client. The read task starts the write task, takes frames off the
 * receive FIFO one at a time and calls the host's listeners on its own thread, so a slow callback
 * holds back the frames behind it. Answers go into the send FIFO, which the write task drains
 * whenever its signal is set. When reading fails, the read task reports the end to the host and
 * then stops the write task.
 */
#include "ipc/src/SIPoraClientTasks.h"

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraClient.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/Texts.h"
#include "platform/base/base.h"

void SIPoraClientNetWriteTask::Run() {
  const char* name = client_.GetName();
  ZvLoggerUtil::SetThreadLogName(TaskLogName("CWr_", name, "CWrTask").c_str());
  ZV_ENTER_EXIT(5, "", "[SIPoraClientNetWriteTask::run()] : siporaName=%s", Text(name));
  SIPoraConnection& connection = client_.connection_;
  while (!IsShuttingDown()) {
    connection.WriteSignal().Wait();
    // Reset comes before the drain: a signal raised while draining stays set and brings another
    // pass, whereas a later reset would wipe it out and leave that frame waiting.
    connection.WriteSignal().Reset();
    connection.Drain();
    if (client_.closeAfterEcho_) {
      // The echo may have been queued after the drain above.
      connection.Drain();
      // Gives the server a second to read the echo before the connection goes.
      for (int i = 0; i < 10 && !IsShuttingDown(); ++i) platform::SleepMs(100);
      // Makes the read task's pending Receive fail, which leads it to EndConnection and the
      // authentication error. The wait before is ten steps of 100 ms, so a shutdown request cuts
      // it short within about one step.
      connection.CloseSocket();
      break;
    }
  }
  // Picks up frames queued between the last drain and the moment the shutdown was noticed.
  connection.Drain();
  ZV_INFO("[Client] Write thread shutdown.");
}

void SIPoraClientNetWriteTask::RequestShutdown() {
  // The request must be recorded before the wake-up; otherwise the task could wake, see no
  // shutdown, reset the signal and wait again.
  Task::RequestShutdown();
  client_.connection_.WriteSignal().Set();
}

void SIPoraClientNetReadTask::Run() {
  const char* name = client_.GetName();
  ZvLoggerUtil::SetThreadLogName(TaskLogName("CRd_", name, "CReadTask").c_str());
  ZV_ENTER_EXIT(5, "", "[SIPoraClientNetReadTask::run()] : siporaName=%s", Text(name));
  writeTask_ = std::make_unique<SIPoraClientNetWriteTask>(client_);
  writeTask_->Start();

  SIPoraConnection& connection = client_.connection_;
  // The log-in may have left frames in the receive FIFO (AUTHORIZED right behind the 200 answer), so the
  // buffered frames are handled before each read.
  while (!IsShuttingDown()) {
    Step step = Step::Next;
    while (step == Step::Next && connection.ReceiveFifo().GetLength() > 0) {
      // Stop needs no branch of its own: HandleFrame has closed the socket by then, and the loop
      // relies on the Receive below failing on it.
      step = HandleFrame();
      if (step == Step::Next && !connection.SocketOk()) {
        ZV_TRACE5("SocketError : siporaName=%s, socket invalid", Text(name));
        step = Step::NeedBytes;
      }
    }
    if (IsShuttingDown()) break;
    if (connection.Receive() < 1) {
      ZV_ERROR("siporaName=%s : can not read socket", Text(name));
      break;
    }
  }

  // Comes before the write task is stopped, so that authorized_ is already cleared and new sends
  // are refused while a writer still exists.
  client_.EndConnection();
  writeTask_->WaitUntilShutDown();
  writeTask_.reset();
  ZV_INFO("[Client] Read thread shutdown.");
}

void SIPoraClientNetReadTask::Answer(int status, int cseq) {
  // Encodes the client itself, without the copy that its own sends make: the end of the
  // connection, which clears the host, runs on this same task and cannot overlap. The request's
  // sender becomes the target.
  client_.connection_.QueueFrame([&](char* out, int capacity) {
    return SIPoraNet::EncodeResponse(out, capacity, &client_, &frame_.sender, status, nullptr, cseq);
  });
}

void SIPoraClientNetReadTask::ParserError(int type) {
  ZV_ERROR("ParserError : siporaName=%s, siporaType=%s", Text(client_.GetName()), SIPoraNet::TypeName(type));
  client_.connection_.CloseSocket();
}

// A missing listener is not an error: subscriptions are refused, invites and byes get 505, and the
// other frames are dropped. The arguments belong to frame_, which the next decoded frame reuses.
void SIPoraClientNetReadTask::Deliver(int type, ISIPoraClientDataEventListener* data,
                                      IExSIPoraClientDataEventListener* dialog) {
  SIPoraFrame& f = frame_;
  switch (type) {
    case SIPORA_TYPE_MESSAGE:
      if (data) data->OnMessage(&f.sender, &f.payload, f.cseq);
      break;
    case SIPORA_TYPE_NOTIFY:
      if (data) data->OnNotification(&f.sender, &f.event, &f.payload, f.cseq);
      break;
    case SIPORA_TYPE_SUBSCRIBE:
    case SIPORA_TYPE_UNSUBSCRIBE: {
      bool accepted = false;
      if (data) {
        accepted = type == SIPORA_TYPE_SUBSCRIBE
                       ? data->OnSubscription(&f.sender, &f.event, f.user, f.password, f.cseq)
                       : data->OnUnsubscription(&f.sender, &f.event, f.user, f.password, f.cseq);
      }
      Answer(accepted ? SIPORA_TYPE_OK : SIPORA_TYPE_UNAUTHORIZED, f.cseq);
      break;
    }
    case SIPORA_TYPE_EX_INVITE:
    case SIPORA_TYPE_EX_BYE:
      if (!dialog) {
        Answer(505, f.cseq);
      } else if (type == SIPORA_TYPE_EX_INVITE) {
        // With a listener present nothing is sent from here; answering is left to the host.
        dialog->OnExInvite(f.dialogId, &f.sender, f.user, f.password, f.cseq);
      } else {
        dialog->OnExBye(f.dialogId, &f.sender, f.user, f.password, f.cseq);
      }
      break;
    case SIPORA_TYPE_EX_MESSAGE:
      if (dialog) dialog->OnExMessage(f.dialogId, &f.sender, &f.payload, f.cseq);
      break;
    case SIPORA_TYPE_EX_ESTABLISHED:
      if (dialog) dialog->OnExEstablished(f.dialogId, &f.sender, f.cseq);
      break;
    case SIPORA_TYPE_EX_TERMINATED:
      if (dialog) dialog->OnExTerminated(f.dialogId, &f.sender, f.cseq);
      break;
    default:
      // Decoded types not named above count as responses; the target is passed on as well.
      if (data) data->OnResponse(&f.sender, &f.target, f.status, &f.payload, f.cseq);
      break;
  }
}

SIPoraClientNetReadTask::Step SIPoraClientNetReadTask::HandleFrame() {
  SIPoraConnection& connection = client_.connection_;
  FifoBuffer& fifo = connection.ReceiveFifo();
  const char* in = fifo.GetData();
  const int available = fifo.GetLength();
  // Only the type is examined at first, so a partial frame stays in the FIFO untouched until more
  // bytes arrive.
  const int type = SIPoraNet::PeekFrameType(in, available);
  if (type == SIPORA_TYPE_INCOMPLETE) return Step::NeedBytes;
  if (type == SIPORA_TYPE_UNKNOWN || type == SIPORA_TYPE_BAD) {
    ZV_ERROR("Error : siporaName=%s, %s", Text(client_.GetName()), SIPoraNet::TypeName(type));
    connection.CloseSocket();
    return Step::Stop;
  }

  ISIPoraClientDataEventListener* data = client_.dataListener_;
  IExSIPoraClientDataEventListener* dialog = client_.exDataListener_;
  int result = -1;
  if (type == SIPORA_TYPE_AUTHORIZED) {
    result = SIPoraNet::FrameLength(in);
    // Set before OnConnected, so that the host can already send from inside that callback.
    client_.authorized_ = true;
    if (ISIPoraNetworkEventListener* network = client_.networkListener_) network->OnConnected();
  } else if (type == SIPORA_TYPE_BADAUTHENINFO) {
    result = SIPoraNet::FrameLength(in);
    connection.QueueFrame([](char* out, int capacity) { return SIPoraNet::EncodeBadAuthenInfo(out, capacity); });
    // Set after the echo is queued: once the write task sees the flag, its extra drain is sure to
    // find the echo. Reading goes on until that task closes the socket.
    client_.closeAfterEcho_ = true;
    connection.WriteSignal().Set();  // the write task may have drained the echo before it saw the flag
  } else {
    result = frame_.Decode(type, in, available);
    if (SIPoraNet::IsDecoded(result, in, available)) Deliver(type, data, dialog);
  }
  // Covers all branches, including those that took their result from FrameLength.
  if (!SIPoraNet::IsDecoded(result, in, available)) {
    ParserError(type);
    return Step::Stop;
  }
  // The frame is removed only after delivery, since its bytes are in use until then. With 60 bytes
  // buffered and a frame of 40, the remaining 20 move to the front for the next pass.
  fifo.Adjust(-result);
  return Step::Next;
}
