#pragma once

class QFrame;

// Makes a frame a framed area of the Main page with its caption on top; what it hosts fills the rest.
// The caption label is named after the frame ("<name>Caption").
void MakeTitledPanel(QFrame* panel, const char* caption);
