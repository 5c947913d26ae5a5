// Runs the client's adapter default once, in whatever network the caller started it in (a namespace of the test's).
#include "client/shell/MyTrayApp.h"

int main() {
  CMyTrayApp app;
  app.SetDefaultNetworkCard();
  return 0;
}
