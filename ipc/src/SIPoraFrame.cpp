/*
 * Turns one received frame into the struct's own working objects and then passes them to a
 * listener, both steps switching on the same frame type. The caller decodes first, tests the
 * result, and delivers with that same type before the receive buffer changes, since the texts
 * handed on point into it. Nothing is queued or answered here.
 */
#include "ipc/src/SIPoraFrame.h"

#include "ipc/src/SIPoraNet.h"

int SIPoraFrame::Decode(int type, const char* in, int available) {
  // Only these plain fields are cleared, so a frame without a dialog or password can't show the
  // previous frame's. The sender, target, event and payload objects are reused and keep their old
  // contents until a decoder fills them.
  dialogId = user = password = nullptr;
  cseq = status = 0;
  cutText = {};
  switch (type) {
    case SIPORA_TYPE_MESSAGE:
      return SIPoraNet::DecodeMessage(in, available, &sender, &target, &payload, &cseq);
    case SIPORA_TYPE_NOTIFY:
      return SIPoraNet::DecodeNotify(in, available, &sender, &target, &event, &payload, &cseq, &cutText);
    case SIPORA_TYPE_SUBSCRIBE:
      return SIPoraNet::DecodeSubscribe(in, available, &sender, &target, &event, &user, &password, &cseq,
                                       &cutText);
    case SIPORA_TYPE_UNSUBSCRIBE:
      return SIPoraNet::DecodeUnsubscribe(in, available, &sender, &target, &event, &user, &password, &cseq,
                                      &cutText);
    case SIPORA_TYPE_EX_INVITE:
      return SIPoraNet::DecodeExInvite(in, available, &dialogId, &sender, &target, &user, &password, &cseq);
    case SIPORA_TYPE_EX_BYE:
      return SIPoraNet::DecodeExBye(in, available, &dialogId, &sender, &target, &user, &password, &cseq);
    case SIPORA_TYPE_EX_MESSAGE:
      return SIPoraNet::DecodeExMessage(in, available, &dialogId, &sender, &target, &payload, &cseq);
    case SIPORA_TYPE_EX_ESTABLISHED:
      return SIPoraNet::DecodeExEstablished(in, available, &dialogId, &sender, &target, &cseq);
    case SIPORA_TYPE_EX_TERMINATED:
      return SIPoraNet::DecodeExTerminated(in, available, &dialogId, &sender, &target, &cseq);
    // Fills no field: after it cseq and status are 0, while sender and target still describe an
    // earlier frame.
    case SIPORA_TYPE_AUTHORIZED:
      return SIPoraNet::DecodeAuthorized(in, available);
    default:
      // Log-in frames land here too and fail to decode.
      return SIPoraNet::DecodeResponse(in, available, &sender, &target, &status, &payload, &cseq);
  }
}

// Must not follow a failed decode: a log-in frame, for example, would reach the default case and
// be reported as a response.
void SIPoraFrame::Deliver(int type, ISIPoraServerDataEventListener* data, IExSIPoraServerDataEventListener* dialog) {
  switch (type) {
    case SIPORA_TYPE_MESSAGE:
      if (data) data->OnMessage(&sender, &target, &payload, cseq);
      break;
    case SIPORA_TYPE_NOTIFY:
      if (data) data->OnNotification(&sender, &target, &event, &payload, cseq);
      break;
    case SIPORA_TYPE_SUBSCRIBE:
      if (data) data->OnSubscription(&sender, &target, &event, user, password, cseq);
      break;
    case SIPORA_TYPE_UNSUBSCRIBE:
      if (data) data->OnUnsubscription(&sender, &target, &event, user, password, cseq);
      break;
    case SIPORA_TYPE_EX_INVITE:
      // Dialog frames go to the dialog listener alone; without one they are dropped silently, even
      // when a data listener is set.
      if (dialog) dialog->OnExInvite(dialogId, &sender, &target, user, password, cseq);
      break;
    case SIPORA_TYPE_EX_BYE:
      if (dialog) dialog->OnExBye(dialogId, &sender, &target, user, password, cseq);
      break;
    case SIPORA_TYPE_EX_MESSAGE:
      if (dialog) dialog->OnExMessage(dialogId, &sender, &target, &payload, cseq);
      break;
    case SIPORA_TYPE_EX_ESTABLISHED:
      if (dialog) dialog->OnExEstablished(dialogId, &sender, &target, cseq);
      break;
    case SIPORA_TYPE_EX_TERMINATED:
      if (dialog) dialog->OnExTerminated(dialogId, &sender, &target, cseq);
      break;
    // Listed so that it stays out of the default case, which would report a response with status 0
    // and an earlier frame's sender.
    case SIPORA_TYPE_AUTHORIZED:
      break;
    default:
      if (data) data->OnResponse(&sender, &target, status, &payload, cseq);
      break;
  }
}
