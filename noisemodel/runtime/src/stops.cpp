// The three stops and the program runner that carries them out.
#include <exception>
#include <ostream>
#include <string>

#include "noisemodel/checked_math.hpp"
#include "noisemodel/io.hpp"

namespace noisemodel {

// A stop is raised as a thrown ProgramEnd that travels up the call stack to run_program, where it,
// a MathError or another std::exception becomes one ProgramEnd record for carry_out. There the
// listing is finished, the closing line or a report is written, and the exit status is formed. The
// functions that raise a stop therefore do not return, and code between them and run_program must
// let a ProgramEnd pass through.
void normal_stop(int status) {
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::normal;
  end.status = status;
  throw end;
}

// The file and the reason are copied into strings because the views may point at storage that is
// gone once the stack has unwound.
void error_stop(Operation operation, std::string_view file, std::string_view reason) {
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::error;
  end.status = 1;
  end.operation = operation;
  end.file = std::string(file);
  end.reason = std::string(reason);
  throw end;
}

void read_answers(Session& session, std::span<const Target> targets) {
  // Everything written so far is in the listing while the program waits for the answer.
  session.listing.flush();
  session.console.end_line();
  session.console.flush();
  // A failed read comes back as a value and becomes a stop here, so a caller may use its targets
  // without a check once this function returns.
  if (const auto error = read_list(session.console, targets)) {
    error_stop(Operation::reading, CONSOLE_NAME, error->detail);
  }
}

namespace {

int operation_number(Operation operation) {
  switch (operation) {
    case Operation::reading:
      return 1001;
    case Operation::writing:
      return 1002;
    case Operation::opening:
      return 1003;
    case Operation::closing:
      return 1004;
    case Operation::running:
      return 1000;
  }
  // A value that none of the cases names shares the number of running.
  return 1000;
}

const char* operation_name(Operation operation) {
  switch (operation) {
    case Operation::reading:
      return "reading";
    case Operation::writing:
      return "writing";
    case Operation::opening:
      return "opening";
    case Operation::closing:
      return "closing";
    case Operation::running:
      return "running";
  }
  return "using";
}

void report_error(Session& session, const ProgramEnd& end) {
  session.err << "error " << operation_number(end.operation) << ": "
              << operation_name(end.operation) << ' ' << end.file << "\r\n- " << end.reason
              << "\r\n";
}

// The kind is appended directly to the code, so a kind of 1 prints as M6201.
void report_math(Session& session, const ProgramEnd& end) {
  session.err << "\r\nrun-time error M620" << end.math_kind << ": MATH\r\n- " << end.function
              << "\r\n";
}

// Carries out a stop. Nothing here raises another stop: failures on the way are reported and
// make the exit status 1.
int carry_out(Session& session, const ProgramEnd& end) {
  int status = end.status;
  switch (end.kind) {
    case ProgramEnd::Kind::normal: {
      // The listing is finished before the closing line is put, so a run whose listing failed does
      // not announce a normal termination.
      if (const auto failure = session.listing.finish()) {
        session.console.flush_quietly();
        report_error(session, *failure);
        status = 1;
        break;
      }
      session.console.put_record(" Stop - Program terminated.");
      session.console.end_line();
      // The flush tells of a failure by its result, and the report goes to err because the console
      // is the stream that failed.
      if (!session.console.flush_quietly()) {
        ProgramEnd failure{};
        failure.operation = Operation::writing;
        failure.file = std::string(CONSOLE_OUTPUT_NAME);
        failure.reason = "the standard output cannot be written";
        report_error(session, failure);
        status = 1;
      }
      break;
    }
    case ProgramEnd::Kind::error:
    case ProgramEnd::Kind::math: {
      // The listing is given up after a failure, so its close cannot fail twice.
      const auto failure = session.listing.finish();
      session.console.flush_quietly();
      if (end.kind == ProgramEnd::Kind::error) {
        report_error(session, end);
      } else {
        report_math(session, end);
      }
      // The stop that ended the run is reported first, then a failure to finish the listing.
      if (failure) report_error(session, *failure);
      status = 1;
      break;
    }
  }
  session.err.flush();
  return status;
}

}  // namespace

int run_program(Session& session, const std::function<void(Session&)>& main_routine) {
  // The record starts as a normal end with status 0, so a main routine that simply returns ends
  // like one that calls normal_stop(0).
  ProgramEnd end{};
  end.kind = ProgramEnd::Kind::normal;
  end.status = 0;
  try {
    main_routine(session);
  } catch (const ProgramEnd& stop) {
    end = stop;
  } catch (const MathError& fault) {
    // A mathematical function of the model without a finite result: the math-error report.
    end.kind = ProgramEnd::Kind::math;
    end.status = 1;
    end.math_kind = static_cast<int>(fault.kind());
    end.function = fault.what();
  } catch (const std::exception& fault) {
    end.kind = ProgramEnd::Kind::error;
    end.status = 1;
    end.operation = Operation::running;
    end.file = "the program";
    end.reason = fault.what();
  }
  // This call stands outside the try block, where no handler here would catch a throw from it.
  return carry_out(session, end);
}

}  // namespace noisemodel
