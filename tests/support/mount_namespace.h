#pragma once
// A mount namespace of this test process alone, so that a mount a test makes cannot outlive it.
namespace testsupport {

// Made once per process; false where that is not permitted.
bool privateMountNamespace();

}  // namespace testsupport
