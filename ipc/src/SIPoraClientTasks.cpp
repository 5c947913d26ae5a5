#include "ipc/src/SIPoraClientTasks.h"

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraClient.h"
#include "ipc/src/SIPoraNet.h"
#include "platform/base/base.h"

namespace {
const char* Text(const char* text) { return text ? text : ""; }
}  // namespace

void SIPoraClientNetWriteTask::Run() {
  const char* name = client_.GetName();
  ZvLoggerUtil::SetThreadLogName(TaskLogName("CWr_", name, "CWrTask").c_str());
  ZV_ENTER_EXIT(5, "", "[SIPoraClientNetWriteTask::run()] : siporaName=%s", Text(name));
  SIPoraConnection& connection = client_.connection_;
  while (!IsShuttingDown()) {
    connection.WriteSignal().Wait(50);
    connection.WriteSignal().Reset();
    connection.Drain();
    if (client_.closeAfterEcho_) {
      // Gives the server a second to read the echo before the connection goes.
      for (int i = 0; i < 10 && !IsShuttingDown(); ++i) platform::SleepMs(100);
      connection.CloseSocket();
      break;
    }
  }
  connection.Drain();
  ZV_INFO("[Client] Write thread shutdown.");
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

  client_.EndConnection();
  writeTask_->WaitUntilShutDown();
  writeTask_.reset();
  ZV_INFO("[Client] Read thread shutdown.");
}

void SIPoraClientNetReadTask::Answer(int status, int cseq) {
  client_.connection_.QueueFrame([&](char* out, int capacity) {
    return SIPoraNet::EncodeResponse(out, capacity, &client_, &sender_, status, nullptr, cseq);
  });
}

void SIPoraClientNetReadTask::ParserError(int type) {
  ZV_ERROR("ParserError : siporaName=%s, siporaType=%s", Text(client_.GetName()), SIPoraNet::TypeName(type));
  client_.connection_.CloseSocket();
}

SIPoraClientNetReadTask::Step SIPoraClientNetReadTask::HandleFrame() {
  SIPoraConnection& connection = client_.connection_;
  FifoBuffer& fifo = connection.ReceiveFifo();
  const char* in = fifo.GetData();
  const int available = fifo.GetLength();
  const int type = SIPoraNet::PeekFrameType(in, available);
  if (type == SIPORA_TYPE_INCOMPLETE) return Step::NeedBytes;
  if (type == SIPORA_TYPE_UNKNOWN || type == SIPORA_TYPE_BAD) {
    ZV_ERROR("Error : siporaName=%s, %s", Text(client_.GetName()), SIPoraNet::TypeName(type));
    connection.CloseSocket();
    return Step::Stop;
  }

  const char* dialogId = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  int cseq = 0;
  int status = 0;
  int result = -1;
  ISIPoraClientDataEventListener* data = client_.dataListener_;
  IExSIPoraClientDataEventListener* dialog = client_.dialogListener_;
  switch (type) {
    case SIPORA_TYPE_MESSAGE:
      result = SIPoraNet::DecodeMessage(in, available, &sender_, &target_, &payload_, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      if (data) data->OnMessage(&sender_, &payload_, cseq);
      break;
    case SIPORA_TYPE_NOTIFY:
      result = SIPoraNet::DecodeNotify(in, available, &sender_, &target_, &event_, &payload_, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      if (data) data->OnNotification(&sender_, &event_, &payload_, cseq);
      break;
    case SIPORA_TYPE_SUBSCRIBE:
    case SIPORA_TYPE_UNSUBSCRIBE: {
      bool subscribe = type == SIPORA_TYPE_SUBSCRIBE;
      result = subscribe ? SIPoraNet::DecodeSubscribe(in, available, &sender_, &target_, &event_, &user, &password, &cseq)
                         : SIPoraNet::DecodeUnsubscribe(in, available, &sender_, &target_, &event_, &user, &password,
                                                        &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      bool accepted = false;
      if (data) {
        accepted = subscribe ? data->OnSubscription(&sender_, &event_, user, password, cseq)
                             : data->OnUnsubscription(&sender_, &event_, user, password, cseq);
      }
      Answer(accepted ? SIPORA_TYPE_OK : SIPORA_TYPE_UNAUTHORIZED, cseq);
      break;
    }
    case SIPORA_TYPE_AUTHORIZED:
      result = SIPoraNet::FrameLength(in);
      client_.authorized_ = true;
      if (ISIPoraNetworkEventListener* network = client_.networkListener_) network->OnConnected();
      break;
    case SIPORA_TYPE_BADAUTHENINFO:
      result = SIPoraNet::FrameLength(in);
      client_.closeAfterEcho_ = true;
      connection.QueueFrame(
          [](char* out, int capacity) { return SIPoraNet::EncodeBadAuthenInfo(out, capacity); });
      break;
    case SIPORA_TYPE_EX_INVITE:
    case SIPORA_TYPE_EX_BYE: {
      bool invite = type == SIPORA_TYPE_EX_INVITE;
      result = invite ? SIPoraNet::DecodeExInvite(in, available, &dialogId, &sender_, &target_, &user, &password, &cseq)
                      : SIPoraNet::DecodeExBye(in, available, &dialogId, &sender_, &target_, &user, &password, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      if (!dialog) {
        Answer(505, cseq);
      } else if (invite) {
        dialog->OnExInvite(dialogId, &sender_, user, password, cseq);
      } else {
        dialog->OnExBye(dialogId, &sender_, user, password, cseq);
      }
      break;
    }
    case SIPORA_TYPE_EX_MESSAGE:
      result = SIPoraNet::DecodeExMessage(in, available, &dialogId, &sender_, &target_, &payload_, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      if (dialog) dialog->OnExMessage(dialogId, &sender_, &payload_, cseq);
      break;
    case SIPORA_TYPE_EX_ESTABLISHED:
    case SIPORA_TYPE_EX_TERMINATED: {
      bool established = type == SIPORA_TYPE_EX_ESTABLISHED;
      result = established ? SIPoraNet::DecodeExEstablished(in, available, &dialogId, &sender_, &target_, &cseq)
                           : SIPoraNet::DecodeExTerminated(in, available, &dialogId, &sender_, &target_, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available) || !dialog) break;
      if (established) {
        dialog->OnExEstablished(dialogId, &sender_, cseq);
      } else {
        dialog->OnExTerminated(dialogId, &sender_, cseq);
      }
      break;
    }
    default:
      // Responses; the log-in frames land here too and fail to decode.
      result = SIPoraNet::DecodeResponse(in, available, &sender_, &target_, &status, &payload_, &cseq);
      if (!SIPoraNet::IsDecoded(result, in, available)) break;
      if (data) data->OnResponse(&sender_, &target_, status, &payload_, cseq);
      break;
  }
  if (!SIPoraNet::IsDecoded(result, in, available)) {
    ParserError(type);
    return Step::Stop;
  }
  fifo.Adjust(-result);
  return Step::Next;
}
