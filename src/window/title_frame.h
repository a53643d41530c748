// The framed title at the top of the screen.
#pragma once

constexpr unsigned NOTICE_LENGTH = 46;
extern const char NOTICE_A[NOTICE_LENGTH];  // the product notice
extern const char NOTICE_B[NOTICE_LENGTH];  // the author notice

// title: 25 characters, model_name: 26, version: 12; no terminators.
void draw_title_frame(const char* title, const char* model_name, const char* version);
