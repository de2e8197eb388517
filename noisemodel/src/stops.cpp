// The three stops and the program runner that carries them out.
#include <string>

#include "noisemodel/io.hpp"

namespace noisemodel {

// Leaves by throwing, so control never returns to the caller and locals are destroyed as the stack
// unwinds to a handler.
void normal_stop(int status) {
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::normal;
  end.status = status;
  throw end;
}

void error_stop(Operation operation, std::string_view file, std::string_view reason) {
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::error;
  end.status = 1;
  end.operation = operation;
  // Owned copies, since the viewed text may be destroyed during unwinding before a handler reads
  // it.
  end.file = std::string(file);
  end.reason = std::string(reason);
  throw end;
}

void math_error(int kind, std::string_view function) {
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::math;
  // Same status as an error stop; only the kind tells them apart.
  end.status = 1;
  end.math_kind = kind;
  end.function = std::string(function);
  throw end;
}

}  // namespace noisemodel
