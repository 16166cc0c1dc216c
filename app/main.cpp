#include "app/sequence.h"

int main() {
  app::RunProgram();
}
