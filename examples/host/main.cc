// A tiny host application of the records integration, built against an
// installed tree (README.md): it writes an id list the way records are
// noted on items, shows a text of the message catalogs and lists the
// content-management servers it knows ($GXSERVERS).
#include <iostream>

#include "platform/resource/QELResource.h"
#include "utilities/QELUtilities.h"

int main() {
  const long ids[] = {10, 20, 30};
  GxString encoded;
  int count = 0;
  long* decoded = nullptr;
  if (EncodeLongArray2Str(encoded, 3, ids) != 0 || DecodeStr2LongArray(encoded.c_str(), count, decoded) != 0 ||
      count != 3 || decoded[2] != 30) {
    std::cerr << "qel-example-host: the id list did not survive\n";
    return 1;
  }
  delete[] decoded;
  std::cout << "ids " << encoded << "\n";

  // 1002 is the Cancel button's label, in the language QELLANG names.
  std::cout << "text " << QELLoadString(1002).GetString() << "\n";

  GxString* servers = nullptr;
  const int n = GetDVXservers(servers);
  for (int i = 0; i < n; ++i) std::cout << "server " << servers[i] << "\n";
  delete[] servers;
  return 0;
}
