#pragma once

// Shows the hourglass cursor for the lifetime of a scope (also when the scope is left by an error).
// Does nothing where there is no graphical application, as in the service role, and off the UI thread.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    bool active_ = false;
};
