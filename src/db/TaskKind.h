#pragma once

// What TASKS.MYINDEX and GET_TASK_TYPE answer for a task.
enum class TaskKind : int
{
    // The read failed.
    Unreadable = -1,
    // No task with that TaskId: the empty row reads as 0.
    None = 0,
    Copy = 1,
    Script = 2
};
