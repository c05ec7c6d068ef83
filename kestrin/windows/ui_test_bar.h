// The question bar's callbacks: start a question run ("开始测试"), end it
// ("结束测试"), next question ("下一题"). The student client shows no
// question bar; the picture whiteboard still answers these operations.
#pragma once

class ui_test_bar {
 public:
  class ui_test_bar_callback {
   public:
    virtual void OnStartTest() = 0;
    virtual void OnEndTest() = 0;
    virtual void OnNextQuestion() = 0;

   protected:
    ~ui_test_bar_callback() = default;
  };
};
