#pragma once

// The steps of one hand-off, on both sides. A test can hold either side at any
// of them to try every order of events; the program passes them untouched.
enum class HandoffStep {
    ClientConnected,   // connected, message not yet written
    ClientSent,        // message written, no answer yet
    ClientAnswered,    // the answer has been read
    ClientGivingUp,    // no answer by the deadline: about to hang up
    ClientHungUp,      // hung up at the deadline, what had come not yet read
    ServerAccepted,    // a connection, its message not yet read
    ServerRead,        // the message read, the client's hang-up not yet looked at
    ServerHandingOver, // about to give the path to the window
    WindowHandling,    // on the window's thread, about to settle the path
    Acknowledging,     // about to tell the client the path is taken (under the delivery lock)
};

using HandoffStepHook = void (*)(HandoffStep step);

// Installs `hook` (null: none) for every later step, on any thread.
void SetHandoffStepHook(HandoffStepHook hook);

// Called by the hand-off's code at each step.
void PassHandoffStep(HandoffStep step);
